/*
 * Supplies what the shared history base needs for sent files: where the first entries are read,
 * which database call stores a new one, and who receives the stored entries.
 */
#include "nearby/transfer/send_history_notifier.h"

#include "nearby/chat/unify_message_provider.h"

namespace kvr {

QFuture<std::optional<SendHistoryEntry>> SendHistoryNotifier::addEntry(const SendHistoryEntry &entry)
{
    // The entry is captured by value because the continuation may run after the caller's reference
    // is gone.
    return add(entry, &MessageDB::saveFileSendMessages).then([entry](bool stored) {
        return stored ? std::optional<SendHistoryEntry>(entry) : std::nullopt;
    });
}

QList<SendHistoryEntry> SendHistoryNotifier::initialEntries(const PersistenceService &service) const
{
    return service.getSendHistory();
}

void SendHistoryNotifier::stored(const QList<SendHistoryEntry> &entries)
{
    container().read(unifyMessageProvider).putSendEntries(entries);
}

} // namespace kvr
