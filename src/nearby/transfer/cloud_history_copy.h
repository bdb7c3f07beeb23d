#pragma once

#include "model/cloud/msg_file_data.h"
#include "nearby/transfer/file_dto.h"

#include <QFuture>

namespace kvr {

class Container;

// The record of one file moved over the local network, for the account's
// cloud history: a received file has maxDownloadTimes 1, a sent one -1.
MsgFileData lanFileRecord(const QString &msgId, const FileDto &file, bool isUpload,
                          const std::optional<QString> &localPath);

// Signed in: records the files as done transfers, one after the other, then
// stores one file message (source 1, status 1) from `senderDid` to
// `receiverDid` in their conversation. Not signed in: nothing. A failure
// is logged and swallowed.
QFuture<void> copyFilesToCloudHistory(Container &container, const QString &msgId, const QList<MsgFileData> &files,
                                      const QString &senderDid, const QString &receiverDid);

} // namespace kvr
