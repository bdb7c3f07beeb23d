#pragma once

#include "database/app_database.h"
#include "model/nearby/direct_message_entry.h"
#include "model/nearby/receive_history_entry.h"
#include "model/nearby/send_history_entry.h"

#include <QFuture>
#include <QList>
#include <QSet>

#include <exception>

namespace kvr {

// What the texts that one peer sent may take in the table: at most
// `maxCount` of them and `maxUnits` UTF-16 code units together.
struct ReceivedTextLimits {
    int maxCount = 0;
    qint64 maxUnits = 0;
};

// What the texts of strangers may take in the table together. A stranger is
// a peer that this device knows nothing of: not one of `knownDeviceIds` (the
// devices the user vouched for: allowed to sync the clipboard, or one of the
// account's own devices), and never sent a text or a file from here; or a
// sender that could not be proven to be the device it names. Whose a text
// is, is decided as it arrives and kept with it: what a known device sent
// never becomes a stranger's, and one unproven text under a device's id
// counts as a stranger's alone.
struct StrangerTexts {
    ReceivedTextLimits limits;
    QString ownDeviceId; // the texts this device sent are no stranger's
    QSet<QString> knownDeviceIds;
};

// A received text that a bound deleted, and who sent it.
struct RemovedText {
    QString id;
    QString senderDeviceId;
    bool operator==(const RemovedText &) const = default;
};

// The history operations on message_entity_tb: each save replaces the row of
// the record's id with a new one (remove and insert in one transaction, so a
// failed insert keeps the earlier row).
class MessageDB {
public:
    explicit MessageDB(AppDatabase &db) : m_db(db) {}

    // `failReason`: for a failed text (status -1), why, as a person reads it.
    // `unproven`: the address of a side that nothing proved to be the device
    // it names (for a text of this device, where it went).
    QFuture<void> saveTxtMessage(const DirectMessageEntry &entry, const QString &failReason = {},
                                 const QString &unproven = {});
    // saveTxtMessage for a text from a peer, which then deletes, in the same
    // transaction, the oldest texts of that sender beyond `limits` and, when
    // the sender is a stranger, the oldest texts of all strangers beyond
    // theirs (the newest always stays). Answers the texts deleted.
    // `unprovenFrom`: the address of a sender that could not be proven to be
    // the device it names (empty when it was). Its text is kept with that
    // address and counts among the strangers' texts, never against the
    // device's own.
    QFuture<QList<RemovedText>> saveReceivedTxtMessage(const DirectMessageEntry &entry, const QString &unprovenFrom,
                                                       ReceivedTextLimits limits, const StrangerTexts &strangers);
    QFuture<void> saveFileSendMessage(const SendHistoryEntry &entry);
    QFuture<void> saveFileReceiveMessage(const ReceiveHistoryEntry &entry);
    // Many saves in one trip to the database thread and one transaction; each
    // entry still stands alone. Answers, per entry in order, a null pointer
    // when it was saved or its error; the future fails when the whole
    // transaction does.
    QFuture<QList<std::exception_ptr>> saveFileSendMessages(const QList<SendHistoryEntry> &entries);
    QFuture<QList<std::exception_ptr>> saveFileReceiveMessages(const QList<ReceiveHistoryEntry> &entries);
    // Deletes the row of a message id; nothing when there is none.
    QFuture<void> removeMessageByMsgId(const QString &msgId);
    // Deletes the rows of these ids in one transaction: all of them or none.
    QFuture<void> removeMessagesByMsgIds(const QStringList &msgIds);

private:
    AppDatabase &m_db;
};

} // namespace kvr
