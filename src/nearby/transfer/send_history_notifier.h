#pragma once

#include "model/nearby/send_history_entry.h"
#include "nearby/transfer/history_notifier.h"

namespace kvr {

// The files this device sent over the local network.
class SendHistoryNotifier : public HistoryNotifier<SendHistoryEntry> {
    Q_OBJECT
public:
    // Stores and lists the entry; completes with it, or with nothing when
    // saving to history is off.
    QFuture<std::optional<SendHistoryEntry>> addEntry(const SendHistoryEntry &entry);

protected:
    QList<SendHistoryEntry> initialEntries(const PersistenceService &service) const override;
    void stored(const QList<SendHistoryEntry> &entries) override;
};

inline const NotifierProvider<SendHistoryNotifier> sendHistoryProvider{"sendHistoryProvider"};

} // namespace kvr
