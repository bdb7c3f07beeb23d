#pragma once

#include <QObject>
#include <QString>

namespace kvr {

// Our own layer in place of the cloud chat service's client SDK, which does
// not exist for this desktop. It keeps the SDK's shape (init with an
// application id, a connection listener, a listener for new custom messages)
// so the messaging code is written against it; without a service it never
// connects and delivers nothing.
class ImClient : public QObject {
    Q_OBJECT
public:
    static ImClient &instance();

    // 0 on success, like the SDK's result codes.
    int initSdk(const QString &appId);
    bool isInitialized() const { return m_initialized; }
    void setReceiveListenerEnabled(bool on) { m_listening = on; }
    bool isReceiveListenerEnabled() const { return m_listening; }

signals:
    void connectionStateChanged(const QString &state);
    void newCustomMessage(const QByteArray &data);

private:
    bool m_initialized = false;
    bool m_listening = false;
};

} // namespace kvr
