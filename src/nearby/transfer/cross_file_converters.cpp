/*
 * Fills a CrossFile from a path, an XFile, a cloud record or a message. The converters that start
 * from a path share fromDisk, which insists on an existing file and takes size and time from it.
 * The two that start from a record copy its name, type and size, and use the path only to look up
 * the modification time.
 */
#include "nearby/transfer/cross_file_converters.h"

#include "core/files/file_error.h"
#include "core/files/file_utils.h"
#include "nearby/transfer/file_path_string_ext.h"

#include <QFileInfo>

namespace kvr {

namespace {
QFileInfo existingFile(const QString &path)
{
    QFileInfo info(path);
    // isFile() is false for a folder too, so a folder ends in the same error as a path that leads
    // nowhere.
    if (!info.isFile())
        throw FileError(ErrorKind::fileMissing, QStringLiteral("no such file: %1").arg(path));
    return info;
}

CrossFile fromDisk(const QString &path)
{
    const QFileInfo info = existingFile(path);
    CrossFile file;
    file.name = FilePathStringExt::fileName(path);
    file.fileType = FilePathStringExt::guessFileType(file.name);
    file.size = info.size();
    file.path = path;
    file.lastModifiedMilli = getFileLastModifiedMilli(path);
    return file;
}
} // namespace

CrossFile CrossFileConverters::convertFile(const QString &path) { return fromDisk(path); }

CrossFile CrossFileConverters::convertFilePath(const QString &path) { return fromDisk(path); }

CrossFile CrossFileConverters::convertXFile(const XFile &x)
{
    CrossFile file = fromDisk(x.path);
    file.name = x.name;
    // The type follows the path, not x.name, so a name without an extension does not change it.
    file.fileType = FilePathStringExt::guessFileType(x.path.mid(x.path.lastIndexOf(QLatin1Char('\\')) + 1));
    return file;
}

CrossFile CrossFileConverters::convertCloudFile(const MsgFileData &cloud)
{
    CrossFile file;
    file.id = cloud.fileId;
    file.name = cloud.fileName;
    file.fileType = fileTypeFromCloudCode(cloud.fileType);
    file.size = cloud.fileSize;
    file.path = cloud.fileLocalPath;
    file.lastModifiedMilli = getFileLastModifiedMilli(cloud.fileLocalPath);
    return file;
}

CrossFile CrossFileConverters::convertReceiveHistoryEntryFile(const UnifyMessage &message)
{
    CrossFile file;
    file.name = message.getFileName();
    file.fileType = message.getFileType();
    file.size = message.getFileSize();
    file.path = message.getFilePath();
    file.lastModifiedMilli = getFileLastModifiedMilli(file.path);
    return file;
}

} // namespace kvr
