#include "nearby/server/message_controller.h"

#include "core/logging/logger.h"
#include "cloud/account/user_provider.h"
#include "cloud/im/im_msg_provider.h"
#include "cloud/im/im_utils.h"
#include "database/daos/message_entity_dao.h"
#include "database/database_holder.h"
#include "nearby/chat/direct_message_notifier.h"
#include "core/navigation/navigator.h"
#include "core/navigation/permission_alert.h"
#include "core/settings/settings_notifier.h"
#include "core/shell/window_visibility.h"
#include "nearby/clipboard/clipboard_notifier.h"
#include "nearby/clipboard/clipboard_sync.h"
#include "nearby/clipboard/device_setting_notifier.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/claimed_origin.h"
#include "nearby/discovery/kept_devices.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/network/network_state_notifier.h"
#include "nearby/server/server_notifier.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTimer>
#include <QUuid>

namespace kvr {

static const Logger log("ReceiveController");

Container &MessageController::container() const { return m_server.owner(); }

namespace {

// A message that names this device itself as its sender comes from this
// device (its texts would show as sent from here).
bool forgesThisDevice(Container &c, const DirectMessageEntry &entry, const QString &address)
{
    const auto own = c.read(deviceFullInfoProvider).state().did;
    if (!own || entry.senderDeviceId != *own)
        return false;
    return !(QHostAddress(address).isEqual(QHostAddress::LocalHost, QHostAddress::ConvertV4MappedToIPv4) ||
             QHostAddress(address) == QHostAddress::LocalHostIPv6 ||
             c.read(networkStateProvider).state().localIps.contains(address));
}

// A text is shown in a conversation only when this device sent or is
// meant to receive it (the timeline's own rule).
bool shownHere(Container &c, const DirectMessageEntry &entry)
{
    const auto own = c.read(deviceFullInfoProvider).state().did;
    return own && (entry.receiverDeviceId == *own || entry.senderDeviceId == *own);
}

// The row already stored under the id belongs to this very message (a retry
// of the same text between the same two devices, proven as it was, or from
// the same unproven address).
bool sameMessage(const MessageEntityTbData &row, const DirectMessageEntry &entry, const QString &unprovenFrom)
{
    return row.msgEntityType == QLatin1String("txt") && row.senderDeviceId == entry.senderDeviceId &&
        row.receiverDeviceId == entry.receiverDeviceId && row.unprovenFrom == unprovenFrom;
}

// Signed in, a received text is also kept in the account's conversation
// with the sender.
void saveToCloudHistory(Container &c, const DirectMessageEntry &entry)
{
    auto &user = c.read(userProvider);
    if (!user.isLogined())
        return;
    const QString own = c.read(deviceFullInfoProvider).state().did.value_or(QString());
    CloudMsgData msg;
    msg.msgId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    msg.msgType = 0;
    msg.sourceType = 1;
    msg.msgData = entry.data;
    msg.timestamp = QDateTime::currentDateTime();
    msg.senderDeviceId = entry.senderDeviceId;
    msg.receiverDeviceId = own;
    msg.chatSearchKey = ImUtils::generateConversationKey(entry.senderDeviceId, own);
    c.read(imMsgProvider).saveMsg(user.getUserId(), msg, true, 1).onFailed(&c, [](const std::exception &e) {
        log.warning(QStringLiteral("Saving a text in the account's history failed"), QString::fromUtf8(e.what()));
    });
}

// The body of direct-message and sync-clipboard, with "status" set to 1. A
// body of the wrong shape (or without "status") throws and is answered 500.
DirectMessageEntry readMessage(const HttpServerRequest &request)
{
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    if (!doc.isObject() || !doc.object().contains(QStringLiteral("status")))
        throw JsonError(QStringLiteral("A direct message needs a JSON object with \"status\""));
    QJsonObject json = doc.object();
    json.insert(QStringLiteral("status"), 1);
    return fromJson<DirectMessageEntry>(json);
}

QFuture<HttpServerResponse> ok() { return QtFuture::makeReadyFuture(HttpServerResponse::json(200)); }

} // namespace

QFuture<HttpServerResponse> MessageController::directMessage(const HttpServerRequest &request)
{
    DirectMessageEntry entry = readMessage(request);
    if (entry.messageType != 1 && entry.messageType != 2) {
        log.info(QStringLiteral("Direct message of type %1 ignored").arg(entry.messageType));
        return ok();
    }
    Container &c = container();
    if (forgesThisDevice(c, entry, request.remoteAddress)) {
        log.warning(QStringLiteral("A message names this device as its sender but comes from elsewhere: refused"));
        return QtFuture::makeReadyFuture(HttpServerResponse::refusal(403, QStringLiteral("Sender mismatch")));
    }
    c.read(nearbyDevicesProvider)
        .noteConnection(entry.senderDeviceId, request.remoteAddress, request.clientFingerprint);
    // A sender that cannot prove to be the device it names (serving plain
    // HTTP at a new address, no longer presenting the certificate it was
    // known by, or anyone else under its id) is still heard: what it sends
    // is kept with the address it came from, and nothing of it stands as the
    // device's own.
    const QString unprovenFrom =
        unprovenSenderAddress(c, entry.senderDeviceId, request.remoteAddress, request.clientFingerprint);
    if (!unprovenFrom.isEmpty())
        log.info(QStringLiteral("A message names a known device as its sender but nothing proves it is: kept, "
                                "marked as from %1")
                     .arg(unprovenFrom));
    if (!shownHere(c, entry)) {
        // Kept, a text would be shown in no conversation and only count
        // against the strangers' share of the table, and a clipboard content
        // would be kept as this device's: refused like a malformed body.
        log.warning(QStringLiteral("A message between two other devices: refused, nothing stored"));
        return QtFuture::makeReadyFuture(HttpServerResponse::text(500, "Internal Server Error"));
    }
    if (entry.messageType == 2) {
        // A clipboard content that the sender's user sent to this device by hand.
        return handleReceiveClipboardMessage(c, entry, unprovenFrom).then(&m_server, [] {
            return HttpServerResponse::json(200);
        });
    }
    c.read(clipboardNotifier).copy(entry.data, false);
    return MessageEntityDao(DatabaseHolder::get())
        .getByMsgId(entry.id)
        .then(
            &m_server,
            [&c, entry, unprovenFrom](QFuture<std::optional<MessageEntityTbData>> stored) mutable {
                // An id chosen by a peer never replaces a row of another
                // message: a clash (or an id held by several rows) gets an
                // id of our own.
                bool clash = true;
                try {
                    const auto row = stored.result();
                    clash = row && !sameMessage(*row, entry, unprovenFrom);
                } catch (const Error &) {}
                if (clash)
                    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
                return c.read(directMessageProvider).addEntry(entry, unprovenFrom).then(&c, [&c, entry, unprovenFrom] {
                    // The account's history would file it under the device's id.
                    if (unprovenFrom.isEmpty())
                        saveToCloudHistory(c, entry);
                });
            })
        .unwrap()
        .then(&m_server, [] { return HttpServerResponse::json(200); });
}

QFuture<HttpServerResponse> MessageController::syncClipboard(const HttpServerRequest &request)
{
    const DirectMessageEntry entry = readMessage(request);
    if (entry.messageType != 2)
        return ok();
    Container &c = container();
    c.read(nearbyDevicesProvider)
        .noteConnection(entry.senderDeviceId, request.remoteAddress, request.clientFingerprint);
    auto refused = [] {
        log.info(QStringLiteral("接收到剪贴板消息，但不接收对方设备的剪贴板，拒收"));
        return HttpServerResponse::json(
            201, QJsonObject{{QStringLiteral("message"), QStringLiteral("接收到剪贴板信息，被对方设备拒收")}});
    };
    // The permission belongs to the device the request comes from, whatever
    // id the body claims.
    if (!claimedIdMatchesAddress(c.read(nearbyDevicesProvider).state(), entry.senderDeviceId, request.remoteAddress)) {
        log.warning(
            QStringLiteral("A clipboard content claims a device id that is not the one of its address %1: refused")
                .arg(request.remoteAddress));
        return QtFuture::makeReadyFuture(refused());
    }
    return c.read(deviceSettingProvider)
        .isDeviceDidClipboardEnabled(entry.senderDeviceId)
        .then(&m_server,
              [&c, entry, refused](bool allowed) {
                  if (!allowed)
                      return QtFuture::makeReadyFuture(refused());
                  if (!c.read(settingsProvider).state().autoSyncClipboard) {
                      log.info(QStringLiteral("本设备不接收任何剪贴板同步消息，总开关关闭，拒收"));
                      return QtFuture::makeReadyFuture(HttpServerResponse::json(
                          203,
                          QJsonObject{{QStringLiteral("message"),
                                       QStringLiteral("对方设备未开启剪贴板同步功能，被对方设备拒收")}}));
                  }
                  return handleReceiveClipboardMessage(c, entry).then([] { return HttpServerResponse::json(200); });
              })
        .unwrap();
}

QFuture<HttpServerResponse> MessageController::requestClipboardSetting(const HttpServerRequest &request)
{
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    const QJsonObject body = doc.object();
    const QJsonValue alias = body.value(QStringLiteral("alias"));
    const QJsonValue did = body.value(QStringLiteral("did"));
    const QJsonValue enabled = body.value(QStringLiteral("clipboardEnabled"));
    if (!doc.isObject() || !alias.isString() || !did.isString() || !enabled.isBool())
        throw JsonError(
            QStringLiteral("A clipboard permission request needs \"alias\", \"did\" and \"clipboardEnabled\""));
    Container &c = container();
    if (!claimedIdMatchesAddress(c.read(nearbyDevicesProvider).state(), did.toString(), request.remoteAddress)) {
        log.warning(
            QStringLiteral("A clipboard permission request claims a device id that is not the one of its address "
                           "%1: refused, nothing stored")
                .arg(request.remoteAddress));
        return QtFuture::makeReadyFuture(allowedAnswer(false));
    }
    auto &settings = c.read(deviceSettingProvider);
    // A device whose permission is suspended (its record moved without
    // proof) has none to turn off: only the user's decision ends that.
    if (!enabled.toBool() && settings.isSuspended(did.toString()))
        return QtFuture::makeReadyFuture(allowedAnswer(false));
    if (!enabled.toBool())
        return settings.enableDeviceSyncClipboard(did.toString(), false).then(&m_server, [] {
            return allowedAnswer(false);
        });
    // One question waits per asking device; of the devices this one does
    // not keep, one per address and only so many in all.
    if (m_questions.contains(did.toString()))
        return QtFuture::makeReadyFuture(
            HttpServerResponse::refusal(409, QStringLiteral("Blocked by another request of this device")));
    const bool kept = isKeptDeviceAt(c, request.remoteAddress, did.toString());
    if (!kept && !strangerMayAsk(request.remoteAddress))
        return QtFuture::makeReadyFuture(HttpServerResponse::refusal(503, QStringLiteral("Too many requests waiting")));
    return askPermission(alias.toString(), did.toString(), request.remoteAddress, kept, request.ended);
}

bool MessageController::strangerMayAsk(const QString &address) const
{
    qsizetype strangers = 0;
    for (const Question &question : m_questions) {
        if (question.kept)
            continue;
        if (question.address == address)
            return false;
        ++strangers;
    }
    return strangers < kMaxQuestions;
}

HttpServerResponse MessageController::allowedAnswer(bool allowed)
{
    return HttpServerResponse::json(200, QJsonObject{{QStringLiteral("allowed"), allowed}});
}

QFuture<HttpServerResponse> MessageController::askPermission(const QString &alias, const QString &did,
                                                             const QString &address, bool kept, QFuture<bool> ended)
{
    Container &c = container();
    const quint64 ticket = ++m_lastQuestion;
    int dialogId = 0;
    showFromTray();
    QString text = QStringLiteral("允许后，这两个剪贴板将会自动同步");
    if (const QString from = unprovenOriginNotice(c, did, address); !from.isEmpty())
        text += QStringLiteral("\n\n") + from;
    QFuture<bool> answer = showPermissionAlert(c, alias + QStringLiteral(" 请求剪贴板自动同步"), text, &dialogId);
    m_questions.insert(did, {ticket, dialogId, address, kept});
    // An asker that hangs up takes its question along, unanswered.
    ended.then(&m_server, [this, did, ticket](bool gone) {
        const auto it = m_questions.constFind(did);
        if (!gone || it == m_questions.constEnd() || it->ticket != ticket)
            return;
        const int id = it->dialogId;
        m_questions.remove(did);
        log.info(QStringLiteral("A clipboard permission request ended with its connection: its question goes"));
        container().read(navigatorProvider).withdrawDialog(id); // other devices' questions stay
    });
    // Nor does it wait for ever: its place goes to others after a while.
    QTimer::singleShot(questionTimeout, &m_server, [this, did, ticket] {
        const auto it = m_questions.find(did);
        if (it == m_questions.end() || it->ticket != ticket)
            return;
        it->expired = true;
        log.info(QStringLiteral("A clipboard permission request went unanswered: its question goes"));
        container().read(navigatorProvider).withdrawDialog(it->dialogId);
    });
    return answer
        .then(&m_server,
              [this, &c, did, ticket](bool allowed) {
                  const auto it = m_questions.constFind(did);
                  if (it == m_questions.constEnd() || it->ticket != ticket)
                      return QtFuture::makeReadyFuture(allowedAnswer(false)); // taken back: nothing is stored
                  const bool expired = it->expired;
                  m_questions.remove(did);
                  if (expired)
                      return QtFuture::makeReadyFuture(
                          HttpServerResponse::refusal(408, QStringLiteral("No answer in time")));
                  return c.read(deviceSettingProvider).enableDeviceSyncClipboard(did, allowed).then([allowed] {
                      return allowedAnswer(allowed);
                  });
              })
        .unwrap()
        .onCanceled(&m_server, [this, did, ticket] {
            // A question that went away unanswered allows nothing.
            if (const auto it = m_questions.constFind(did); it != m_questions.constEnd() && it->ticket == ticket)
                m_questions.remove(did);
            return allowedAnswer(false);
        });
}

} // namespace kvr
