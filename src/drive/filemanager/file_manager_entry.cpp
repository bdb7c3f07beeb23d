#include "drive/filemanager/file_manager_entry.h"

namespace kvr {

FileType fileManagerTypeOfCloudCode(int code)
{
    switch (code) {
    case 10: return FileType::image;
    case 11: return FileType::video;
    case 12: return FileType::pdf;
    case 13: return FileType::text;
    default: return FileType::other;
    }
}

namespace {

// An entry is named after the file it lists: a file saved beside one of the
// same name was numbered ("a-2.txt") while its row keeps the name it was
// offered or listed under. A row without a path keeps its own name.
QString nameOnDisk(const QString &path, const QString &recorded)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    return name.isEmpty() ? recorded : name;
}

} // namespace

FileManagerEntry FileManagerEntry::fromCorvane(const MessageEntityTbData &row)
{
    FileManagerEntry e;
    e.m_fileName = nameOnDisk(row.path, row.fileName);
    e.m_filePath = row.path;
    e.m_fileType = enumFromName<FileType>(row.fileType).value_or(FileType::other);
    e.m_fileSize = row.fileSize;
    e.m_timestamp = row.timestamp;
    e.m_source = FileManagerEntrySource::localNetwork;
    e.m_origin = row;
    return e;
}

FileManagerEntry FileManagerEntry::fromFileHelper(const LocalFileMsgTbData &row, const LocalMsgDataTbData &message)
{
    FileManagerEntry e;
    e.m_fileName = nameOnDisk(row.fileLocalPath, row.fileName);
    e.m_filePath = row.fileLocalPath;
    e.m_fileType = fileManagerTypeOfCloudCode(row.fileType);
    e.m_fileSize = row.fileSize;
    e.m_timestamp = message.timestamp;
    e.m_source = FileManagerEntrySource::cloudAssistant;
    e.m_origin = row;
    return e;
}

FileManagerEntry FileManagerEntry::fromPanLocalEntity(const PanLocalEntityTbData &row)
{
    FileManagerEntry e;
    e.m_fileName = nameOnDisk(row.localPath, row.fileName);
    e.m_filePath = row.localPath;
    e.m_fileType = fileTypeFromMimeType(row.fileType);
    e.m_fileSize = row.fileSize;
    e.m_timestamp = row.timestamp;
    e.m_source = FileManagerEntrySource::cloudDisk;
    e.m_origin = row;
    return e;
}

} // namespace kvr
