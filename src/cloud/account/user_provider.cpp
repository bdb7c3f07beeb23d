#include "cloud/account/user_provider.h"

#include "cloud/account/cloud_devices_notifier.h"
#include "cloud/api/cloud_api_error.h"
#include "cloud/api/kvr_api.h"
#include "cloud/im/im_msg_provider.h"
#include "cloud/im/im_provider_notifier.h"
#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/settings/persistence_service.h"
#include "core/identity/own_device.h"

#include <QDateTime>
#include <QPromise>
#include <QTimer>

#include <memory>
#include <utility>

namespace kvr {

static const kvr::Logger log("UserProvider");

qint64 UserProvider::getUserId() const { return state().token ? state().token->userId : 0; }

QString UserProvider::showName() const { return showName(state()); }

QString UserProvider::showName(const UserState &state)
{
    if (!state.logined)
        return QStringLiteral("未登录，点我登录");
    // A stored token without a stored profile reads like a profile without a nickname.
    if (!state.account || state.account->nickname.isEmpty())
        return QStringLiteral("昵称未设置，点我设置");
    return state.account->nickname;
}

void UserProvider::publish(const UserState &next)
{
    const UserState before = state();
    const qint64 userBefore = before.token ? before.token->userId : 0;
    const qint64 userAfter = next.token ? next.token->userId : 0;
    // Another account taking this device's session without a sign-out in
    // between: the first one's conversations leave memory first.
    if (userBefore != 0 && userAfter != 0 && userBefore != userAfter)
        container().read(imMsgProvider).forgetAll();
    setState(next);
    if (next.logined && (!before.logined || userBefore != userAfter))
        startSession();
}

void UserProvider::startSession()
{
    // As at a start with a stored session: the all-devices conversation shows
    // its stored page and syncs, whatever page is open. The conversations
    // with the other devices sync once the roster is fetched.
    container()
        .read(imMsgProvider)
        .refreshCloudMsgList(QStringLiteral("all"))
        .onFailed(this, [](const std::exception &e) {
            log.warning(QStringLiteral("The all-devices conversation did not sync"), QString::fromUtf8(e.what()));
            return Resp{};
        });
    emit sessionStarted();
}

void UserProvider::saveToken(const Token &token)
{
    UserState next = state();
    next.token = token;
    publish(next);
    container().read(persistenceProvider)->setToken(token);
}

QFuture<bool> UserProvider::setLogined(const Account &account)
{
    // Without a token there is nothing to sign in with.
    if (!state().token)
        return QtFuture::makeReadyFuture(false);
    UserState next = state();
    next.account = account;
    next.logined = true;
    publish(next);
    container().read(persistenceProvider)->setAccount(account);

    // Registers this device and signs the chat service in; a session the
    // cloud confirmed again (the list's refresh, the mine tab) is registered
    // already under its token.
    auto &im = container().read(imProvider);
    QFuture<bool> registered =
        im.isRegisteredWith(state().token->accessToken) ? QtFuture::makeReadyFuture(true) : im.loginToIM();
    return registered
        .then(this,
              [this](QFuture<bool> done) -> QFuture<bool> {
                  try {
                      const bool attempted = done.result();
                      if (attempted)
                          emit signedIn(*container().read(imProvider).state());
                      return QtFuture::makeReadyFuture(attempted);
                  } catch (const CloudApiError &e) {
                      // Not half signed in: a refusal for too many devices has
                      // already signed out; any other ends the session here.
                      QFuture<void> ended = state().token ? logout() : QtFuture::makeReadyFuture();
                      return ended.then(this, [error = e]() -> bool { throw error; });
                  }
              })
        .unwrap();
}

void UserProvider::setAccount(const Account &account)
{
    UserState next = state();
    next.account = account;
    publish(next);
}

void UserProvider::saveUserInfo(const std::optional<QString> &avatar, const std::optional<QString> &nickname)
{
    if (!isLogined() || !state().account)
        return;
    auto store = container().read(persistenceProvider);
    if (nickname) {
        UserState next = state();
        next.account->nickname = *nickname;
        publish(next);
        store->setAccount(next.account);
    }
    if (avatar) {
        UserState next = state();
        next.account->avatar = *avatar;
        publish(next);
        store->setAccount(next.account);
    }
}

QFuture<void> UserProvider::refreshState()
{
    m_recheck.reset();
    publish(updateUserSate());
    if (!m_recheck)
        return QtFuture::makeReadyFuture();
    return std::exchange(m_recheck, {})->future();
}

UserState UserProvider::updateUserSate()
{
    auto store = container().read(persistenceProvider);
    UserState resumed;
    resumed.token = store->getToken();
    resumed.account = store->getAccount();
    resumed.logined = resumed.token && QDateTime::currentMSecsSinceEpoch() < resumed.token->expiresTime;

    if (resumed.token && resumed.logined) {
        // Asked once the resumed state is published: the call carries its token.
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        m_recheck = done;
        QTimer::singleShot(0, this, [this, done] {
            const QString did = container().read(ownDeviceProvider).state().did.value_or(QString());
            KvrApi::checkDeviceValid(did)
                .then(this, [this](const Resp &resp) { return onDeviceValidity(resp); })
                .unwrap()
                .then(this, [done](QFuture<void>) { done->finish(); });
        });
    } else if (resumed.token) {
        try {
            container().read(overlayProvider).showToast(QStringLiteral("登录已过期，请先登录"));
            QTimer::singleShot(1000, this, [this] { logout(); });
        } catch (const std::exception &e) {
            log.warning(QStringLiteral("token过期处理异常：") + QString::fromUtf8(e.what()) + QStringLiteral(", "));
        }
    }
    return resumed;
}

QFuture<void> UserProvider::onDeviceValidity(const Resp &resp)
{
    if (resp.code == 401) {
        logout(true);
        return QtFuture::makeReadyFuture();
    }
    if (!resp.isSuccess()) {
        log.info(QStringLiteral("接口调用异常：") + resp.msg);
        return QtFuture::makeReadyFuture();
    }
    if (resp.dataJson().toBool()) {
        return KvrApi::getLoginUserInfo()
            .then(this,
                  [this](const std::optional<Account> &account) {
                      if (account)
                          setAccount(*account);
                  })
            .onFailed(this, [](const std::exception &e) {
                log.warning(QStringLiteral("Completing the resumed sign-in failed"), QString::fromUtf8(e.what()));
            });
    }
    const QString did = container().read(ownDeviceProvider).state().did.value_or(QString());
    container().read(cloudDeviceProvider).setDeviceKickOff(did);
    return QtFuture::makeReadyFuture();
}

void UserProvider::forgetSession()
{
    publish(UserState{});
    auto store = container().read(persistenceProvider);
    store->setToken(std::nullopt);
    store->setAccount(std::nullopt);
}

QFuture<void> UserProvider::logout(bool showAlert)
{
    // A sign-out asked for while one runs (a kick-off found by the device
    // check and by its push, say) waits for that one: the cloud is told once.
    auto ended = std::make_shared<QPromise<void>>();
    ended->start();
    m_logoutWaiters.append(ended);
    if (m_logoutWaiters.size() == 1)
        endSession();
    QFuture<void> done = ended->future();
    if (!showAlert)
        return done;
    return done
        .then(this,
              [this] {
                  return container()
                      .read(navigatorProvider)
                      .showDialog(QStringLiteral("SessionAlertDialog"),
                                  {{QStringLiteral("text"), QStringLiteral("登录已失效，已退出登录")},
                                   {QStringLiteral("cancelLabel"), QStringLiteral("我知道了")}});
              })
        .unwrap()
        .then(this, [](const QVariant &) {});
}

void UserProvider::endSession()
{
    QFuture<void> told;
    try {
        container().read(imProvider).loginExitIM();
        emit signedOut();
        container().read(cloudDeviceProvider).clear();
        // The account's conversations (and so their previews and sync marks)
        // leave memory with it; another account signing in here starts afresh.
        container().read(imMsgProvider).forgetAll();
        // The cloud is told while the token is still held, so both calls
        // carry it. Both answer (a time-out included) and never fail. A
        // session that has already ended holds no token: nothing to tell.
        told = QtFuture::makeReadyFuture();
        if (state().token) {
            const QString did = container().read(ownDeviceProvider).state().did.value_or(QString());
            told = KvrApi::unregisterDevice(did)
                       .then(this, [](const Resp &) { return KvrApi::logout(); })
                       .unwrap()
                       .then([](const Resp &) {});
        }
    } catch (...) {
        told = QtFuture::makeExceptionalFuture(std::current_exception());
    }
    told.then(this, [this] { forgetSession(); })
        .onFailed(this,
                  [](const std::exception &e) {
                      log.warning(QStringLiteral("device logout error: ") + QString::fromUtf8(e.what()));
                  })
        .then(this, [this] {
            const auto waiters = std::exchange(m_logoutWaiters, {});
            for (const auto &waiter : waiters)
                waiter->finish();
        });
}

} // namespace kvr
