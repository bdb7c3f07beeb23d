#pragma once

#include "cloud/im/im_client.h"

#include <QStringList>

#include <memory>

namespace kvr::test {

// A chat service for tests: installed behind ImClient, it answers the
// client's calls as told and records them; a test injects connection events
// and pushes through it.
class FakeIm : public ImBackend {
public:
    // Resets the client and puts a new FakeIm behind it.
    static std::shared_ptr<FakeIm> install();
    // Puts the client's own backend back.
    static void uninstall();

    ImResult initResult;
    ImResult loginResult;
    ImResult logoutResult;
    QStringList logins; // chat user ids, in order
    QStringList signatures;
    int logouts = 0;

    QFuture<ImResult> init(qint64) override { return QtFuture::makeReadyFuture(initResult); }
    QFuture<ImResult> login(const QString &userId, const QString &userSig) override
    {
        logins << userId;
        signatures << userSig;
        return QtFuture::makeReadyFuture(loginResult);
    }
    QFuture<ImResult> logout() override
    {
        ++logouts;
        return QtFuture::makeReadyFuture(logoutResult);
    }

    void connectionEvent(ImConnectionEvent event, int code = 0, const QString &error = {})
    {
        ImClient::instance().reportConnection(event, code, error);
    }
    // A custom message with this data (none: a custom element without data).
    void pushCustom(const std::optional<QByteArray> &data)
    {
        ImClient::instance().deliver(ImMessage{ImMessage::customElemType, true, data});
    }
    // A message of another element type (a plain text, say).
    void pushOther(int elemType, const QByteArray &data)
    {
        ImClient::instance().deliver(ImMessage{elemType, false, data});
    }
};

inline std::shared_ptr<FakeIm> FakeIm::install()
{
    ImClient::instance().resetForTests();
    auto fake = std::make_shared<FakeIm>();
    ImClient::instance().setBackend(fake);
    return fake;
}

inline void FakeIm::uninstall() { ImClient::instance().resetForTests(); }

} // namespace kvr::test
