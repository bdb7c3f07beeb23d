/*
 * Connects the shared history logic to received files: it supplies the database save call and the
 * initial list, and hands stored entries on to unifyMessageProvider.
 */
#include "nearby/transfer/receive_history_notifier.h"

#include "nearby/chat/unify_message_provider.h"

namespace kvr {

QFuture<void> ReceiveHistoryNotifier::addEntry(ReceiveHistoryEntry entry)
{
    // The entry was taken by value, so the caller's copy keeps its mediaId.
    entry.mediaId.reset();
    return add(entry, &MessageDB::saveFileReceiveMessages).then([](bool) {});
}

QString ReceiveHistoryNotifier::entryId(const QString &sessionId, const QString &fileId)
{
    return sessionId + QLatin1Char('/') + fileId;
}

QList<ReceiveHistoryEntry> ReceiveHistoryNotifier::initialEntries(const PersistenceService &service) const
{
    return service.getReceiveHistory();
}

void ReceiveHistoryNotifier::stored(const QList<ReceiveHistoryEntry> &entries)
{
    container().read(unifyMessageProvider).putReceiveEntries(entries);
}

} // namespace kvr
