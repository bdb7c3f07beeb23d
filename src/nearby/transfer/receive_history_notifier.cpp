#include "nearby/transfer/receive_history_notifier.h"

namespace kvr {

QFuture<void> ReceiveHistoryNotifier::addEntry(ReceiveHistoryEntry entry)
{
    entry.mediaId.reset();
    return add(entry, &MessageDB::saveFileReceiveMessages).then([](bool) {});
}

QList<ReceiveHistoryEntry> ReceiveHistoryNotifier::initialEntries(const PersistenceService &service) const
{
    return service.getReceiveHistory();
}

} // namespace kvr
