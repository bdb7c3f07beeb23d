#pragma once

#include "model/cloud/msg_file_data.h"

#include <QFuture>

namespace kvr {

// What the cloud conversation does for a file's menu: fetching a file that is
// not on this device yet, and deleting its message.
class CloudFileActions {
public:
    virtual ~CloudFileActions() = default;

    // Records the download and queues it whatever the size limit says.
    virtual QFuture<void> download(const MsgFileData &file) = 0;
    // Deletes the file's message (first at the cloud when `isRemoteMsg`) with
    // all its file rows; completes with whether that succeeded, having told
    // the user either way.
    virtual QFuture<bool> deleteMessage(const MsgFileData &file, bool isRemoteMsg) = 0;
};

} // namespace kvr
