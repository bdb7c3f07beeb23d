/*
 * Turns file records into the flat values that the screens draw, so that QML needs no transfer
 * logic of its own. Two sources end in the same struct: cloudChatFileOf() combines a cloud
 * message's file with its transfer row, while lanChatFileOf() fills the fields from a
 * local-network history entry, which has no such row. Both work on a snapshot, so a later change
 * shows once the caller builds the file again. menuFile() goes the other way, back to a record.
 */
#include "home/chat/cloud_chat_file.h"

#include "database/tables/local_file_msg_tb.h"
#include "home/chat/message_states.h"
#include "home/progress/file_size_text.h"
#include "model/nearby/cloud_file_code.h"

#include <QFileInfo>

namespace kvr {

namespace {

// What a file's status line says; `text` is its transfer row's message.
QString fileStatusText(const CloudChatFile &f, std::optional<FileTransferState::Value> state, const QString &text)
{
    // The order matters: a file without a row has no state to report, and one that is not here
    // shows its row's message whatever the state. The state decides the wording only after these
    // two.
    if (!f.hasRow)
        return QStringLiteral("文件不存在，可以下载重试");
    if (!f.exists)
        return text;
    // A state that is not known counts as running and shows the row's message. A failed upload
    // with the message "超时" reads "上传失败：超时".
    switch (state.value_or(FileTransferState::Running)) {
    case FileTransferState::Waiting: return f.isUpload ? QStringLiteral("即将上传") : QStringLiteral("即将下载");
    case FileTransferState::Done: return f.isUpload ? QStringLiteral("上传完成") : QStringLiteral("下载完成");
    case FileTransferState::Failed:
        return (f.isUpload ? QStringLiteral("上传") : QStringLiteral("下载")) + QStringLiteral("失败：") + text;
    case FileTransferState::WaitingForUser: return QStringLiteral("请点击下载");
    case FileTransferState::Running: break;
    }
    return text;
}

QString thumbnailType(CloudFileType::Value type)
{
    switch (type) {
    case CloudFileType::Image: return QStringLiteral("image");
    case CloudFileType::Video: return QStringLiteral("video");
    case CloudFileType::Pdf: return QStringLiteral("pdf");
    case CloudFileType::Text: return QStringLiteral("text");
    case CloudFileType::Apk: return QStringLiteral("apk");
    case CloudFileType::Other: break;
    }
    return QStringLiteral("other");
}

} // namespace

MsgFileData CloudChatFile::menuFile() const
{
    MsgFileData file;
    file.fileId = fileId;
    file.msgId = msgId;
    file.fileName = fileName;
    file.fileType = fileType;
    file.fileSize = fileSize;
    file.noWait = true;
    file.maxDownloadTimes = 10;
    file.isUpload = isUpload;
    // Left unset rather than set to "", so that readers can tell a missing path by the optional
    // alone.
    if (!localPath.isEmpty())
        file.fileLocalPath = localPath;
    return file;
}

// The caller settles the path and whether the file exists; this function does not look at the
// disk.
CloudChatFile cloudChatFileOf(const MsgFileData &file, const LocalFileMsgTbCompanion *transfer,
                              const QString &localPath, bool exists)
{
    const CloudFileType::Value type = cloudFileTypeOf(file.fileType);
    CloudChatFile f;
    f.fileId = file.fileId;
    f.msgId = file.msgId;
    // A received file is named as it was saved (a free name beside one that
    // was taken: "report-2.pdf"), once it is here.
    f.fileName = !file.isUpload.value_or(true) && transfer && transfer->namesLocalCopy() && !localPath.isEmpty()
        ? QFileInfo(localPath).fileName()
        : file.fileName;
    f.fileType = file.fileType;
    f.fileSize = file.fileSize;
    f.sizeText = readableFileSize(file.fileSize);
    // A record that does not say its direction counts as an upload, here and in the naming above,
    // so it is not offered for download.
    f.isUpload = file.isUpload.value_or(true);
    f.localPath = localPath;
    f.exists = exists;
    f.hasRow = transfer != nullptr;
    f.isMedia = type == CloudFileType::Image || type == CloudFileType::Video;
    f.thumbnailType = thumbnailType(type);
    std::optional<FileTransferState::Value> state;
    QString text;
    if (transfer) {
        // The state can be absent from the companion or null in the row; the two value_or calls
        // bring both cases to 0.
        state = fileTransferStateOf(transfer->fileHandleState.value_or(std::nullopt).value_or(0));
        text = transfer->fileHandleMsg.value_or(QString());
        f.percent = transfer->percent.value_or(0);
    }
    // Without a row this stays false even when the file is not here; hasRow covers that case.
    f.missing = transfer && !exists;
    f.statusText = fileStatusText(f, state, text);
    f.showsProgress = transfer && exists && state == FileTransferState::Running;
    f.waitsForUser = transfer && state == FileTransferState::WaitingForUser;
    // Independent of exists: a failed download can be started again even when a file is found at
    // its path.
    f.downloadable =
        transfer && !f.isUpload && (state == FileTransferState::WaitingForUser || state == FileTransferState::Failed);
    return f;
}

CloudChatFile lanChatFileOf(const UnifyMessage &item)
{
    const bool sent = item.sendEntry.has_value();
    const QString path = item.getFilePath().value_or(QString());
    // Goes through the cloud's type code, so that a file gets the same thumbnail and gallery
    // treatment by either road.
    const CloudFileType::Value type = cloudFileTypeOf(cloudCodeFromFileType(item.getFileType()));
    CloudChatFile f;
    f.fileId = item.getId();
    f.msgId = f.fileId;
    f.fileName = item.getFileName();
    f.fileType = cloudCodeFromFileType(item.getFileType());
    f.fileSize = item.getFileSize();
    f.sizeText = readableFileSize(f.fileSize);
    f.isUpload = sent;
    f.localPath = path;
    f.exists = !path.isEmpty() && QFileInfo::exists(path);
    // A history entry is over and has no transfer row; claiming a row at full percent keeps it
    // from being drawn as a file without one.
    f.hasRow = true;
    f.percent = 1;
    f.missing = !f.exists;
    f.isMedia = type == CloudFileType::Image || type == CloudFileType::Video;
    f.thumbnailType = thumbnailType(type);
    // The outcome goes before the file's presence: a cancelled send whose file has since been
    // removed reads "已取消", while missing is still true. Received entries count as sent, so for
    // them presence alone decides.
    const SendOutcome outcome = sent ? item.sendEntry->result() : SendOutcome::sent;
    if (outcome == SendOutcome::failed)
        f.statusText = QStringLiteral("发送失败");
    else if (outcome == SendOutcome::cancelled)
        f.statusText = QStringLiteral("已取消");
    else if (!f.exists)
        f.statusText = QStringLiteral("文件不存在");
    else
        f.statusText = sent ? QStringLiteral("发送完成") : QStringLiteral("接收完成");
    return f;
}

} // namespace kvr
