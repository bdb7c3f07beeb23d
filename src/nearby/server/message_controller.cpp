#include "nearby/server/message_controller.h"

#include "core/logging/logger.h"
#include "cloud/account/user_provider.h"
#include "cloud/im/im_utils.h"
#include "database/daos/local_msg_dao.h"
#include "database/daos/message_entity_dao.h"
#include "database/database_holder.h"
#include "nearby/chat/direct_message_notifier.h"
#include "nearby/clipboard/clipboard_notifier.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/server/server_notifier.h"

#include <QJsonDocument>
#include <QUuid>

namespace kvr {

static const Logger log("ReceiveController");

Container &MessageController::container() const { return m_server.owner(); }

namespace {

// A sender that names a known device must write from one of its addresses.
bool senderMatches(const NearbyDevicesState &nearby, const DirectMessageEntry &entry, const QString &address)
{
    for (const KeyedDevice &known : nearby.devices) {
        const Device &d = known.device;
        if (!d.did || *d.did != entry.senderDeviceId)
            continue;
        if (d.ip == address || (d.allIps && d.allIps->contains(address)))
            return true;
        return false;
    }
    return true;
}

// The row already stored under the id belongs to this very message (a retry
// of the same text between the same two devices).
bool sameMessage(const MessageEntityTbData &row, const DirectMessageEntry &entry)
{
    return row.msgEntityType == QLatin1String("txt") && row.senderDeviceId == entry.senderDeviceId
        && row.receiverDeviceId == entry.receiverDeviceId;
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
    LocalMsgDao(DatabaseHolder::get()).saveCloudMsg(user.getUserId(), msg, 1).onFailed(&c, [](const std::exception &e) {
        log.warning(QStringLiteral("Saving a text in the account's history failed"), QString::fromUtf8(e.what()));
        return qint64(0);
    });
}

} // namespace

QFuture<HttpServerResponse> MessageController::directMessage(const HttpServerRequest &request)
{
    // A body of the wrong shape (or without "status") throws here and is answered 500.
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    if (!doc.isObject() || !doc.object().contains(QStringLiteral("status")))
        throw JsonError(QStringLiteral("A direct message needs a JSON object with \"status\""));
    QJsonObject json = doc.object();
    json.insert(QStringLiteral("status"), 1);
    DirectMessageEntry entry = fromJson<DirectMessageEntry>(json);

    if (entry.messageType != 1) {
        // Clipboard contents sent by hand are applied by the clipboard sync.
        log.info(QStringLiteral("Direct message of type %1 ignored").arg(entry.messageType));
        return QtFuture::makeReadyFuture(HttpServerResponse::json(200));
    }
    Container &c = container();
    if (!senderMatches(c.read(nearbyDevicesProvider).state(), entry, request.remoteAddress)) {
        log.warning(QStringLiteral("A text names a known device as its sender but comes from another address: refused"));
        return QtFuture::makeReadyFuture(HttpServerResponse::refusal(403, QStringLiteral("Sender mismatch")));
    }
    c.read(clipboardNotifier).copy(entry.data, false);
    return MessageEntityDao(DatabaseHolder::get())
        .getByMsgId(entry.id)
        .then(&m_server,
              [&c, entry](QFuture<std::optional<MessageEntityTbData>> stored) mutable {
                  // An id chosen by a peer never replaces a row of another
                  // message: a clash (or an id held by several rows) gets an
                  // id of our own.
                  bool clash = true;
                  try {
                      const auto row = stored.result();
                      clash = row && !sameMessage(*row, entry);
                  } catch (const Error &) {
                  }
                  if (clash)
                      entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
                  return c.read(directMessageProvider).addEntry(entry).then(&c, [&c, entry] {
                      saveToCloudHistory(c, entry);
                  });
              })
        .unwrap()
        .then(&m_server, [] { return HttpServerResponse::json(200); });
}

} // namespace kvr
