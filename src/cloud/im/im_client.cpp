/*
 * Passes initialisation, sign-in and sign-out to a replaceable backend and turns what the service
 * reports into signals. m_backend is never null, as setBackend substitutes the built-in one, so
 * the calls need no check.
 */
#include "cloud/im/im_client.h"

namespace kvr {

namespace {

// No chat service exists for this desktop.
class NoServiceBackend : public ImBackend {
public:
    QFuture<ImResult> init(qint64) override { return QtFuture::makeReadyFuture(ImResult{}); }
    QFuture<ImResult> login(const QString &, const QString &) override
    {
        return QtFuture::makeReadyFuture(ImResult{6014, QStringLiteral("no chat service in this build")});
    }
    QFuture<ImResult> logout() override { return QtFuture::makeReadyFuture(ImResult{}); }
};

} // namespace

ImClient::ImClient() : m_backend(std::make_shared<NoServiceBackend>()) {}

ImClient &ImClient::instance()
{
    static ImClient client;
    return client;
}

void ImClient::setBackend(std::shared_ptr<ImBackend> backend)
{
    m_backend = backend ? std::move(backend) : std::make_shared<NoServiceBackend>();
}

QFuture<ImResult> ImClient::initSdk(qint64 appId)
{
    // The flag follows the latest finished initialisation: a failed one clears it again. With this
    // as context the continuation runs on the client's thread.
    return m_backend->init(appId).then(this, [this](const ImResult &result) {
        m_initialized = result.code == 0;
        return result;
    });
}

QFuture<ImResult> ImClient::login(const QString &userId, const QString &userSig)
{
    return m_backend->login(userId, userSig);
}

QFuture<ImResult> ImClient::logout() { return m_backend->logout(); }

void ImClient::reportConnection(ImConnectionEvent event, int code, const QString &error)
{
    emit connectionEvent(event, code, error);
}

void ImClient::deliver(const ImMessage &message)
{
    // Without the listener a message is dropped, not kept for later.
    if (m_listening)
        emit newMessage(message);
}

void ImClient::resetForTests()
{
    // Cuts off every receiver connected to this client's signals.
    disconnect();
    setBackend(nullptr);
    m_initialized = false;
    m_listening = false;
}

} // namespace kvr
