#include "nearby/chat/direct_message_notifier.h"

#include "core/settings/persistence_service.h"
#include "database/daos/message_db.h"
#include "database/database_holder.h"
#include "nearby/chat/unify_message_provider.h"
#include "nearby/discovery/kept_devices.h"

#include <QUuid>

namespace kvr {

DirectMessageEntry buildDirectMessage(int messageType, const Device &target, const Device &own, const QString &data,
                                      bool base64Encoded)
{
    if (!target.did || !own.did)
        throw StateError(QStringLiteral("A direct message needs the device ids of both devices"));
    DirectMessageEntry entry;
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.messageType = messageType;
    entry.data = data;
    entry.senderAlias = own.alias;
    entry.senderDeviceId = *own.did;
    entry.receiverAlias = target.alias;
    entry.receiverDeviceId = *target.did;
    entry.status = 0;
    entry.timestamp = QDateTime::currentDateTime();
    entry.base64Encoded = FalseByDefault{base64Encoded};
    return entry;
}

DirectMessageEntry buildTextMessage(const Device &target, const Device &own, const QString &text)
{
    return buildDirectMessage(1, target, own, text);
}

DirectMessageEntry buildClipboardMessage(const Device &target, const Device &own, const QString &data,
                                         bool base64Encoded)
{
    return buildDirectMessage(2, target, own, data, base64Encoded);
}

DirectMessageNotifier::DirectMessageNotifier() = default;
DirectMessageNotifier::~DirectMessageNotifier() = default;

QList<DirectMessageEntry> DirectMessageNotifier::build()
{
    m_db = std::make_unique<MessageDB>(DatabaseHolder::get());
    return container().read(persistenceProvider)->getDirectMessageHistory();
}

QFuture<void> DirectMessageNotifier::addEntry(const DirectMessageEntry &entry, const QString &unproven)
{
    auto &timelines = container().read(unifyMessageProvider);
    // A text from a peer may push that peer's oldest texts out of the table,
    // and a stranger's the oldest texts of any stranger.
    const QString own = timelines.ownUser().id;
    const bool received = entry.senderDeviceId != own;
    QFuture<QList<RemovedText>> saved = received
        ? m_db->saveReceivedTxtMessage(entry, unproven, m_receivedLimits,
                                       {m_strangerLimits, own, vouchedDeviceIds(container())})
        : m_db->saveTxtMessage(entry, {}, unproven).then([] { return QList<RemovedText>(); });
    return saved.then(this, [this, entry, unproven](const QList<RemovedText> &removed) {
        QHash<QString, QSet<QString>> gone; // by the conversation of their sender
        for (const RemovedText &text : removed)
            gone[text.senderDeviceId].insert(text.id);
        // A message sent again under its id (a retry) is listed once.
        QList<DirectMessageEntry> next{entry};
        for (const DirectMessageEntry &e : state())
            if (e.id != entry.id && !gone.value(e.senderDeviceId).contains(e.id) && next.size() < maxEntries)
                next << e;
        setState(next);
        auto &timelines = container().read(unifyMessageProvider);
        timelines.putDirectMessage(entry, true, {}, unproven);
        for (auto it = gone.cbegin(); it != gone.cend(); ++it)
            timelines.dropMessages(it.key(), it.value()); // the conversation of a received text
    });
}

QFuture<void> DirectMessageNotifier::updateEntryState(const DirectMessageEntry &entry, int status,
                                                      const QString &reason, const std::optional<QString> &unprovenTo)
{
    auto &timelines = container().read(unifyMessageProvider);
    // Only a message shown in its conversation changes. One being removed or
    // cleared has left it already and stays gone, even while its row is still
    // being deleted and the list still holds it. A message of an earlier run
    // (or one pushed out of the list) is still there: a retry must be able to
    // show its outcome.
    const std::optional<UnifyMessage> shown = timelines.findDirectMessage(entry);
    if (!shown)
        return QtFuture::makeReadyFuture();
    const QString failReason = status == -1 ? reason : QString();
    const QString mark = unprovenTo.value_or(shown->unprovenFrom.isEmpty() ? shown->unprovenTo : shown->unprovenFrom);
    for (const DirectMessageEntry &e : state()) {
        if (e.id == entry.id)
            return storeState(e, status, failReason, mark);
    }
    // A text of an earlier run holds only its start in the timeline: its row
    // is written again with the whole text.
    return timelines.whole(*shown)
        .then(this,
              [this, status, failReason, mark](const UnifyMessage &m) {
                  return storeState(*m.directMessage, status, failReason, mark);
              })
        .unwrap();
}

QFuture<void> DirectMessageNotifier::storeState(DirectMessageEntry changed, int status, const QString &failReason,
                                                const QString &unproven)
{
    changed.status = status;
    container().read(unifyMessageProvider).putDirectMessage(changed, true, failReason, unproven);
    return m_db->saveTxtMessage(changed, failReason, unproven).then(this, [this, id = changed.id, status] {
        // Built from the list as it is now: other changes may have come meanwhile.
        QList<DirectMessageEntry> now = state();
        for (DirectMessageEntry &e : now)
            if (e.id == id)
                e.status = status;
        setState(now);
    });
}

QFuture<void> DirectMessageNotifier::removeEntry(const QString &id)
{
    return m_db->removeMessageByMsgId(id).then(this, [this, id] { forgetEntries({id}); });
}

void DirectMessageNotifier::forgetEntries(const QSet<QString> &ids)
{
    if (ids.isEmpty())
        return;
    QList<DirectMessageEntry> next = state();
    next.removeIf([&](const DirectMessageEntry &e) { return ids.contains(e.id); });
    setState(next);
}

} // namespace kvr
