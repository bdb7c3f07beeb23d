#pragma once

#include "core/state/container.h"
#include "core/state/typed_state.h"

#include <QVariantMap>

namespace kvr {

// Connecting to a peer by a typed address and port. The state is true while
// a connect request is on its way. QML: singleton `InputConnect`.
class InputConnectNotifier : public KVR_TYPED_NOTIFIER(bool) {
    Q_OBJECT
    Q_PROPERTY(bool state READ state NOTIFY stateChanged)
public:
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
    void connected();

protected:
    bool build() override { return false; }
};

inline const NotifierProvider<InputConnectNotifier> inputConnectProvider{"inputConnectProvider"};

} // namespace kvr
