#pragma once

#include "nearby/history/receive_history_entry.h"
#include "nearby/transfer/history_notifier.h"

namespace kvr {

// The files this device received over the local network.
class ReceiveHistoryNotifier : public HistoryNotifier<ReceiveHistoryEntry> {
    Q_OBJECT
public:
    // Stores and lists the entry (its mediaId left out) unless saving to
    // history is off.
    QFuture<void> addEntry(ReceiveHistoryEntry entry);

protected:
    QList<ReceiveHistoryEntry> initialEntries(const PersistenceService &service) const override;
    void stored(const QList<ReceiveHistoryEntry> &entries) override;
};

inline const NotifierProvider<ReceiveHistoryNotifier> receiveHistoryProvider{"receiveHistoryProvider"};

} // namespace kvr
