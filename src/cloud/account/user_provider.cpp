#include "cloud/account/user_provider.h"

#include "cloud/api/kvr_api.h"
#include "core/identity/device_info.h"
#include "core/logging/logger.h"
#include "core/settings/persistence_service.h"

#include <QPointer>

namespace kvr {

static const kvr::Logger log("userProvider");

UserState UserProvider::build()
{
    auto service = container().read(persistenceProvider);
    UserState state;
    // A damaged stored profile or token is a signed-out session, not a crash.
    try {
        state.account = service->getAccount();
        state.token = service->getToken();
    } catch (const JsonError &) {
        state = {};
    }
    return state;
}

bool UserProvider::isLogined() const { return state().account.has_value() && state().token.has_value(); }

qint64 UserProvider::getUserId() const { return state().token ? state().token->userId : 0; }

void UserProvider::saveToken(const Token &token)
{
    UserState next = state();
    next.token = token;
    setState(next);
    container().read(persistenceProvider)->setToken(token);
}

QFuture<bool> UserProvider::setLogined(const Account &account)
{
    UserState next = state();
    if (!next.token)
        return QtFuture::makeReadyFuture(false);
    next.account = account;
    setState(next);
    container().read(persistenceProvider)->setAccount(account);
    return QtFuture::makeReadyFuture(true);
}

void UserProvider::saveUserInfo(const std::optional<QString> &avatar, const std::optional<QString> &nickname)
{
    if (!isLogined())
        return;
    UserState next = state();
    if (nickname)
        next.account->nickname = *nickname;
    if (avatar)
        next.account->avatar = *avatar;
    setState(next);
    container().read(persistenceProvider)->setAccount(next.account);
}

QFuture<void> UserProvider::logout()
{
    QPointer<UserProvider> self(this);
    const QString did = container().read(deviceInfoProvider).state().deviceId;
    return KvrApi::unregisterDevice(did)
        .then(this, [](Resp) { return KvrApi::logout(); })
        .unwrap()
        .then(this,
              [self](Resp) {
                  if (!self)
                      return;
                  self->setState(UserState{});
                  auto service = self->container().read(persistenceProvider);
                  service->setToken(std::nullopt);
                  service->setAccount(std::nullopt);
              })
        .onFailed(this, [](const std::exception &e) {
            log.warning(QStringLiteral("device logout error: ") + QString::fromUtf8(e.what()));
        });
}

} // namespace kvr
