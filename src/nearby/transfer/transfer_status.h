#pragma once

#include "model/record/record.h"

namespace kvr {

// The state of one transfer session, on either side.
enum class SessionStatus {
    waiting,
    recipientBusy,
    declined,
    sending,
    finished,
    finishedWithErrors,
    canceledBySender,
    canceledByReceiver
};
KVR_ENUM(SessionStatus, waiting, recipientBusy, declined, sending, finished, finishedWithErrors, canceledBySender,
         canceledByReceiver)

// The state of one file in a session.
enum class FileStatus { queue, skipped, sending, failed, finished };
KVR_ENUM(FileStatus, queue, skipped, sending, failed, finished)

} // namespace kvr
