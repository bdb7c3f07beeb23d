#pragma once

#include "model/nearby/receive_history_entry.h"
#include "nearby/transfer/history_notifier.h"

namespace kvr {

// The files this device received over the local network.
class ReceiveHistoryNotifier : public HistoryNotifier<ReceiveHistoryEntry> {
    Q_OBJECT
public:
    // Stores and lists the entry (its mediaId left out) unless saving to
    // history is off.
    QFuture<void> addEntry(ReceiveHistoryEntry entry);

    // The id of a received file's entry. A row is replaced by another of its
    // id, and file ids are the sender's choice: the id is that of the file
    // within its session, so that a sender reusing a file id (its own from an
    // earlier session, or another sender's) never replaces a row.
    static QString entryId(const QString &sessionId, const QString &fileId);

protected:
    QList<ReceiveHistoryEntry> initialEntries(const PersistenceService &service) const override;
    void stored(const QList<ReceiveHistoryEntry> &entries) override;
};

inline const NotifierProvider<ReceiveHistoryNotifier> receiveHistoryProvider{"receiveHistoryProvider"};

} // namespace kvr
