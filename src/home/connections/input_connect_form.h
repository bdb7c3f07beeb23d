#pragma once

#include "core/navigation/overlay_notifier.h"

#include <QObject>
#include <QVariantMap>

namespace kvr {

class Container;

// The manual-connect dialog's work (QML type `InputConnectForm`, one per
// opening): connecting to a peer by a typed address and port. It goes with
// the dialog: its busy overlay goes too, and the answer of a request still
// under way when the dialog closes changes nothing on screen.
class InputConnectForm : public QObject {
    Q_OBJECT
    // True while a connect request is on its way.
    Q_PROPERTY(bool connecting READ connecting NOTIFY connectingChanged)
public:
    explicit InputConnectForm(QObject *parent = nullptr);
    InputConnectForm(Container &container, QObject *parent = nullptr);

    bool connecting() const { return m_connecting; }

    // The first values of the dialog's fields: {"ip": this device's address
    // up to and including its last ".", "port": the server's port as text}.
    Q_INVOKABLE QVariantMap prefill() const;
    // Checks the input (a toast names the fault and nothing is sent), then
    // sends the connect request with this device's record; connected()
    // follows success, a toast tells a failure.
    Q_INVOKABLE void connectTo(const QString &ip, const QString &port, bool https);

    // "192.168.1.23" gives "192.168.1."; a text without "." gives "".
    static QString ipPrefix(const QString &ip);

signals:
    void connectingChanged();
    void connected();

private:
    void setConnecting(bool connecting);

    Container &m_container;
    bool m_connecting = false;
    OwnedBusyOverlay m_busy;
};

} // namespace kvr
