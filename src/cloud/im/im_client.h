#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace kvr {

// The chat service's answer to a call: code 0 is success.
struct ImResult {
    int code = 0;
    QString desc;
};

// The events of the chat service's connection listener.
enum class ImConnectionEvent {
    connecting,
    connectSuccess,
    connectFailed,
    kickedOffline,
    userSigExpired,
    userStatusChanged
};

// A new message as the chat service delivers it. Only custom elements
// (`elemType` 2) carry data for this application.
struct ImMessage {
    static constexpr int customElemType = 2;
    int elemType = 0;
    bool hasCustomElem = false;
    std::optional<QByteArray> customData;
};

// What stands behind the client: the chat service, or a test double.
class ImBackend {
public:
    virtual ~ImBackend() = default;
    virtual QFuture<ImResult> init(qint64 appId) = 0;
    virtual QFuture<ImResult> login(const QString &userId, const QString &userSig) = 0;
    virtual QFuture<ImResult> logout() = 0;
};

// Our own layer in place of the cloud chat service's client SDK, which does
// not exist for this desktop. It keeps the SDK's shape (init with an
// application id, a connection listener, a listener for new messages, sign
// in and out) so the messaging code is written against it. Its own backend
// has no service: it initialises, never connects, refuses sign-in and
// delivers nothing. Lives on the main thread.
class ImClient : public QObject {
    Q_OBJECT
public:
    static ImClient &instance();

    // Null restores the built-in backend.
    void setBackend(std::shared_ptr<ImBackend> backend);

    QFuture<ImResult> initSdk(qint64 appId);
    bool isInitialized() const { return m_initialized; }
    // New messages are delivered only once the listener is added.
    void addMessageListener() { m_listening = true; }
    bool hasMessageListener() const { return m_listening; }
    QFuture<ImResult> login(const QString &userId, const QString &userSig);
    QFuture<ImResult> logout();

    // The service's side: a connection event, a new message.
    void reportConnection(ImConnectionEvent event, int code = 0, const QString &error = {});
    void deliver(const ImMessage &message);

    // Back to a fresh process: not initialised, no listener, built-in backend.
    void resetForTests();

signals:
    void connectionEvent(ImConnectionEvent event, int code, const QString &error);
    void newMessage(const ImMessage &message);

private:
    ImClient();

    std::shared_ptr<ImBackend> m_backend;
    bool m_initialized = false;
    bool m_listening = false;
};

} // namespace kvr
