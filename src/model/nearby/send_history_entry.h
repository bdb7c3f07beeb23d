#pragma once

#include "model/record/record.h"
#include "model/nearby/file_type.h"

namespace kvr {

// How a sent file's upload ended.
enum class SendOutcome { sent, failed, cancelled };
KVR_ENUM(SendOutcome, sent, failed, cancelled)

// The outcome as a stored status, in the codes of a text message's status:
// 1 sent, -1 failed, and -2 cancelled.
inline int sendOutcomeStatus(SendOutcome outcome)
{
    switch (outcome) {
    case SendOutcome::failed: return -1;
    case SendOutcome::cancelled: return -2;
    case SendOutcome::sent: break;
    }
    return 1;
}
// The outcome of a stored status; nothing for 0, the status of the rows kept
// before outcomes were recorded (those were shown as sent).
inline std::optional<SendOutcome> sendOutcomeOfStatus(int status)
{
    switch (status) {
    case -1: return SendOutcome::failed;
    case -2: return SendOutcome::cancelled;
    case 0: return std::nullopt;
    default: return SendOutcome::sent;
    }
}

// One file sent to a peer.
struct SendHistoryEntry {
    QString id; // the file's id in the offer
    QString fileName;
    FileType fileType = FileType::other;
    std::optional<QString> path; // absent for a file sent from memory
    qint64 fileSize = 0;
    QString receiverAlias;
    std::optional<QString> receiverDeviceId;
    QDateTime timestamp; // local time
    // How its upload ended; absent in entries kept before outcomes were
    // recorded, which count as sent.
    std::optional<SendOutcome> outcome;
    // Sent to a record that nothing proved to be the device it names: the
    // address it went to. Absent otherwise.
    std::optional<QString> unprovenTo;

    bool operator==(const SendHistoryEntry &) const = default;
    SendOutcome result() const { return outcome.value_or(SendOutcome::sent); }
};
KVR_RECORD(SendHistoryEntry,
           (id, fileName, fileType, path, fileSize, receiverAlias, receiverDeviceId, timestamp, outcome, unprovenTo))

} // namespace kvr
