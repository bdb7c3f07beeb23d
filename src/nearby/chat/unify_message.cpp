/*
 * Answers questions about one conversation item by looking at whichever of its optional records is
 * set, so a caller need not know which kind it holds. Some accessors build on others: the image
 * test uses the recorded type and the extension, the existence check uses the path. An item with
 * no record gets neutral answers, such as an empty id or a size of 0. The accessors leave the item
 * unchanged; the one lasting effect is in the function that deletes its file from disk.
 */
#include "nearby/chat/unify_message.h"

#include "core/files/file_utils.h"
#include "core/logging/logger.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kvr {

static const Logger fileLog("file_utils");

QString UnifyMessage::getId() const
{
    if (directMessage)
        return directMessage->id;
    if (receiveEntry)
        return receiveEntry->id;
    if (sendEntry)
        return sendEntry->id;
    return {};
}

QDateTime UnifyMessage::getTimestamp() const
{
    if (directMessage)
        return directMessage->timestamp;
    if (receiveEntry)
        return receiveEntry->timestamp;
    if (sendEntry)
        return sendEntry->timestamp;
    return {};
}

QJsonObject UnifyMessage::getData() const
{
    QJsonObject data;
    QString kind;
    if (directMessage) {
        data = toJson(*directMessage);
        kind = QStringLiteral("directMessage");
    } else if (receiveEntry) {
        data = toJson(*receiveEntry);
        kind = QStringLiteral("corvaneReceiveHistory");
    } else if (sendEntry) {
        data = toJson(*sendEntry);
        kind = QStringLiteral("sendHistory");
    }
    // Inserted after the branches, because assigning the result of toJson() replaces the whole
    // object. With no record set, the type is an empty string and the only field.
    data.insert(QStringLiteral("_messageType"), kind);
    return data;
}

namespace {

QString typeWord(FileType type)
{
    switch (type) {
    case FileType::image: return QStringLiteral("图片");
    case FileType::video: return QStringLiteral("视频");
    case FileType::pdf: return QStringLiteral("PDF");
    case FileType::text: return QStringLiteral("文本");
    case FileType::apk: return QStringLiteral("APK");
    case FileType::other:
    case FileType::direct: break;
    }
    return QStringLiteral("文件");
}

} // namespace

QString UnifyMessage::msgDescription() const
{
    if (directMessage) {
        // Never half of a character that takes two code units.
        qsizetype n = std::min<qsizetype>(50, directMessage->data.size());
        // For 60 code units whose 50th and 51st form one emoji, at(49) is the high half, so n
        // drops to 49. A text that fits whole is not cut and needs no check.
        if (n > 0 && n < directMessage->data.size() && directMessage->data.at(n - 1).isHighSurrogate())
            --n;
        // Line breaks go after the cut, so the preview can be shorter than n, and the lines join
        // without a space: "ab", break, "cd" becomes "abcd".
        return directMessage->data.left(n).remove(QLatin1Char('\n'));
    }
    if (sendEntry)
        return QStringLiteral("[发送] ") + typeWord(sendEntry->fileType);
    if (receiveEntry)
        return QStringLiteral("[接收] ") + typeWord(receiveEntry->fileType);
    return QStringLiteral("未知消息");
}

QString UnifyMessage::getFileName() const
{
    if (receiveEntry)
        return receiveEntry->fileName;
    if (sendEntry)
        return sendEntry->fileName;
    return {};
}

qint64 UnifyMessage::getFileSize() const
{
    if (receiveEntry)
        return receiveEntry->fileSize;
    if (sendEntry)
        return sendEntry->fileSize;
    return 0;
}

FileType UnifyMessage::getFileType() const
{
    if (directMessage)
        return FileType::direct;
    if (receiveEntry)
        return receiveEntry->fileType;
    if (sendEntry)
        return sendEntry->fileType;
    return FileType::direct;
}

std::optional<QString> UnifyMessage::getFileExtension() const
{
    if (directMessage)
        return std::nullopt;
    const QString name = getFileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The last dot decides: "a.tar.gz" gives ".gz" and a name ending in a dot gives ".".
    return dot < 0 ? QString() : name.mid(dot);
}

bool UnifyMessage::isTargetFileType(FileType type) const
{
    if (directMessage)
        return false;
    // The extension of "app.apk.1" is ".1", so the whole name is tested. Such a file counts as an
    // APK whatever type was recorded, and still matches its recorded type too.
    if (type == FileType::apk && getFileName().endsWith(QLatin1String(".apk.1")))
        return true;
    return getFileType() == type;
}

bool UnifyMessage::isImage() const
{
    // Both the recorded type and the extension must agree: a .gif recorded as an image is a target
    // of that type but not an image here.
    if (!isTargetFileType(FileType::image))
        return false;
    const QString ext = getFileExtension().value_or(QString()).toLower();
    return ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg") || ext == QLatin1String(".png");
}

bool UnifyMessage::isVideo() const { return isTargetFileType(FileType::video); }

std::optional<QString> UnifyMessage::getFilePath() const
{
    if (directMessage)
        return std::nullopt;
    if (receiveEntry)
        return receiveEntry->path;
    if (sendEntry)
        return sendEntry->path;
    return std::nullopt;
}

bool UnifyMessage::isFileExist() const
{
    const auto path = getFilePath();
    return path && !path->isEmpty() && QFileInfo(*path).isFile();
}

QString UnifyMessage::getCopyContent() const
{
    if (directMessage)
        return directMessage->data;
    return getFilePath().value_or(QString());
}

void deleteUnifyMessageFile(const UnifyMessage &message)
{
    const auto path = message.getFilePath();
    const QString shown = path.value_or(QStringLiteral("null"));
    fileLog.info(QStringLiteral("删除文件：") + shown);
    // A directory or a path that no longer exists ends in the "not found" log line. Sent files are
    // not spared here, so a caller that wants to keep them filters first, as clear() does.
    if (path && !path->isEmpty() && QFileInfo(*path).isFile()) {
        QFile file(*path);
        if (file.remove())
            fileLog.info(QStringLiteral("文件存在，并且删除成功，路径是：") + *path);
        else
            fileLog.warning(QStringLiteral("删除文件出现异常："), file.errorString());
        return;
    }
    fileLog.info(QStringLiteral("文件不存在：") + shown);
}

} // namespace kvr
