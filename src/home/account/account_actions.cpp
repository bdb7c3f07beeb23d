/*
 * Drives the account pages' cloud requests. A request puts up the busy overlay, and its
 * continuation takes the overlay down, then shows a toast, leaves the page or does both. Avatar
 * change and account deletion take two steps: the first continuation returns the future of the
 * second step, and unwrap() flattens the two, so the single onFailed at the end receives a failure
 * from either.
 */
#include "home/account/account_actions.h"

#include "cloud/account/user_provider.h"
#include "cloud/api/kvr_api.h"
#include "core/i18n/error_text.h"
#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/state/container.h"

#ifndef KVR_SUPPORT_GROUP
// The fallback lets supportGroup compile when the build sets no number.
#define KVR_SUPPORT_GROUP ""
#endif

namespace kvr {

static const Logger log("UserInfoPage");

namespace {

const QString kDeletePhrase = QStringLiteral("确认注销");

} // namespace

AccountActions::AccountActions(Container &container, QObject *parent) : QObject(parent), m_container(container) {}

QString AccountActions::supportGroup() { return QStringLiteral(KVR_SUPPORT_GROUP); }

// Hides the busy overlay before telling the outcome, so a path that ends in this call also ends
// its waiting state. A path that ends without it has to hide the overlay itself, as login and
// signOut do.
void AccountActions::toast(const QString &text)
{
    auto &overlay = m_container.read(overlayProvider);
    overlay.hideBusy();
    overlay.showToast(text);
}

void AccountActions::login(int navId, const QString &mobile, const QString &password)
{
    m_container.read(overlayProvider).showBusy(QStringLiteral("登录中..."));
    // Guarded: every failure arrives as an answer.
    KvrApi::login(mobile, password).then(this, [this, navId](const Resp &resp) {
        // Hidden directly because success shows no toast here: the page just closes. The captured
        // navId names the page that asked, whichever page is on top by then.
        m_container.read(overlayProvider).hideBusy();
        if (resp.isSuccess())
            m_container.read(navigatorProvider).remove(navId);
        else
            m_container.read(overlayProvider).showToast(resp.msg);
    });
}

void AccountActions::saveNickname(int navId, const QString &text, const QString &original)
{
    // Trimmed before the comparison, so " Ann " against the original "Ann" counts as unchanged. A
    // text of blanks only becomes empty and is still sent, unless the original is empty as well.
    const QString nickname = text.trimmed();
    auto &navigator = m_container.read(navigatorProvider);
    if (nickname == original) {
        navigator.popToRoot();
        return;
    }
    m_container.read(overlayProvider).showBusy(QStringLiteral("请求中..."));
    KvrApi::updateUser(nickname, std::nullopt)
        .then(this,
              [this, navId](const Resp &resp) {
                  // Returning here skips the removal below, so after a refusal the page stays open
                  // for another try.
                  if (!resp.isSuccess()) {
                      toast(QStringLiteral("保存失败：") + resp.msg);
                      return;
                  }
                  toast(QStringLiteral("保存昵称成功！"));
                  m_container.read(navigatorProvider).remove(navId);
              })
        .onFailed(this, [this](const std::exception &e) {
            log.warning(QStringLiteral("update user nickname fail"), QString::fromUtf8(e.what()));
            toast(QStringLiteral("保存失败：") + errorText(e));
        });
}

void AccountActions::changeAvatar(const QUrl &file)
{
    // A local file URL becomes a plain path; another kind, such as a content: URL, keeps its full
    // text. An empty URL gives an empty path and ends below, before the overlay is shown.
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (path.isEmpty())
        return;
    m_container.read(overlayProvider).showBusy(QStringLiteral("头像上传中"));
    KvrApi::uploadFile(path)
        .then(
            this,
            [this](const Resp &uploaded) -> QFuture<void> {
                // Without an uploaded file there is nothing to point the account at, so the second
                // request is not sent. The ready future gives this branch the same return type as
                // the other one.
                if (!uploaded.isSuccess()) {
                    toast(QStringLiteral("头像上传失败：") + uploaded.msg);
                    return QtFuture::makeReadyFuture();
                }
                m_container.read(overlayProvider).showBusy(QStringLiteral("头像上传完成，正在更新"));
                // The data of the upload's answer is the avatar value sent here, which is why this
                // request can start only after the first has succeeded.
                return KvrApi::updateUser(std::nullopt, uploaded.data.toString()).then(this, [this](const Resp &resp) {
                    if (resp.isSuccess())
                        toast(QStringLiteral("头像更新成功"));
                    else
                        toast(QStringLiteral("头像更新失败：") + resp.msg);
                });
            })
        .unwrap()
        .onFailed(this, [this](const std::exception &e) {
            log.warning(QStringLiteral("update user headimage fail: ") + QString::fromUtf8(e.what()));
            toast(QStringLiteral("头像更新失败：") + errorText(e));
        });
}

void AccountActions::signOut()
{
    m_container.read(overlayProvider).showBusy(QString());
    // The return to the home page waits for the logout to finish.
    m_container.read(userProvider).logout().then(this, [this] {
        m_container.read(overlayProvider).hideBusy();
        m_container.read(navigatorProvider).popToRoot();
    });
}

void AccountActions::deleteAccount(const QString &confirmation)
{
    // Compared without trimming, so even a trailing blank refuses the deletion. The check comes
    // before the overlay and the request, so a refusal leaves nothing to undo.
    if (confirmation != kDeletePhrase) {
        m_container.read(overlayProvider).showToast(QStringLiteral("验证不通过"));
        return;
    }
    m_container.read(overlayProvider).showBusy(QStringLiteral("请求中..."));
    KvrApi::deleteUser()
        .then(this,
              [this](bool deleted) -> QFuture<void> {
                  // The local sign-out follows only a confirmed deletion; after a refusal the user
                  // stays signed in.
                  if (!deleted) {
                      toast(QStringLiteral("注销失败，请联系开发者处理"));
                      return QtFuture::makeReadyFuture();
                  }
                  toast(QStringLiteral("注销成功"));
                  return m_container.read(userProvider).logout().then(this, [this] {
                      m_container.read(navigatorProvider).popToRoot();
                  });
              })
        .unwrap()
        .onFailed(this, [this](const std::exception &e) {
            log.warning(QStringLiteral("delete user fail"), QString::fromUtf8(e.what()));
            toast(QStringLiteral("注销失败，请联系开发者处理：") + errorText(e));
        });
}

void AccountActions::refreshSession()
{
    // A session that cannot be read is logged without a toast, and the exception goes no further
    // than this call.
    try {
        m_container.read(userProvider).refreshState();
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("The stored session cannot be read"), QString::fromUtf8(e.what()));
    }
}

} // namespace kvr
