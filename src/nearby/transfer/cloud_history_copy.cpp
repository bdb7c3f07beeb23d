/*
 * Turns files moved over the local network into cloud history entries for the signed-in account.
 * File records are built first, then saved one by one through a chain of futures, and a single
 * message listing them all is stored last. The continuations run in the container's context, and
 * the returned future finishes without an error even when a save failed.
 */
#include "nearby/transfer/cloud_history_copy.h"

#include "cloud/account/user_provider.h"
#include "cloud/im/im_msg_provider.h"
#include "cloud/im/im_utils.h"
#include "cloud/transfer/im_file_msg_provider.h"
#include "model/nearby/cloud_file_code.h"
#include "core/logging/logger.h"

namespace kvr {

static const kvr::Logger log("CloudHistoryCopy");

MsgFileData lanFileRecord(const QString &msgId, const FileDto &file, bool isUpload,
                          const std::optional<QString> &localPath)
{
    MsgFileData record;
    record.fileId = file.id;
    record.msgId = msgId;
    record.fileName = file.fileName;
    record.fileType = cloudCodeFromFileType(file.fileType);
    record.fileSize = file.size;
    record.noWait = false;
    record.maxDownloadTimes = isUpload ? -1 : 1;
    record.isUpload = isUpload;
    record.fileLocalPath = localPath;
    return record;
}

QFuture<void> copyFilesToCloudHistory(Container &container, const QString &msgId, const QList<MsgFileData> &files,
                                      const QString &senderDid, const QString &receiverDid)
{
    auto &session = container.read(userProvider);
    // An empty receiver is skipped just like a signed-out account, with a future that is already
    // finished.
    if (!session.isLogined() || receiverDid.isEmpty())
        return QtFuture::makeReadyFuture();
    // Read once here, so the message is stored under the account that was signed in at the call.
    const qint64 userId = session.getUserId();
    auto &transfers = container.read(imFileMsgProvider);
    QFuture<void> chain = QtFuture::makeReadyFuture();
    // Unwrapping makes each save wait for the one before. A failure skips the rest: if the second
    // of three fails, the first stays recorded, but neither the third nor the message is saved.
    for (const MsgFileData &file : files)
        chain = chain.then(&container, [&transfers, file] { return transfers.saveCorvaneFileMsg(file); }).unwrap();
    // An empty file list still produces a message.
    const CloudMsgData message{msgId,
                               1,
                               1,
                               QString::fromUtf8(toJsonText(FileMsgReqBody{files})),
                               QDateTime::currentDateTime(),
                               senderDid,
                               receiverDid,
                               ImUtils::generateConversationKey(senderDid, receiverDid)};
    return chain
        .then(&container,
              [&container, userId, message] { return container.read(imMsgProvider).saveMsg(userId, message, true, 1); })
        .unwrap()
        .onFailed(&container, [](const std::exception &e) {
            log.warning(QStringLiteral("save local msg error :"), QString::fromUtf8(e.what()));
        });
}

} // namespace kvr
