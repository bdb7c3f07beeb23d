#pragma once

#include "model/record/record.h"
#include "database/tables/local_file_msg_tb.h"
#include "database/tables/local_msg_data_tb.h"
#include "database/tables/message_entity_tb.h"
#include "database/tables/pan_local_entity_tb.h"
#include "model/nearby/file_type.h"

#include <variant>

namespace kvr {

// Where a listed file comes from: the local-network history, the cloud
// file-helper conversations or the drive transfers.
enum class FileManagerEntrySource { localNetwork, cloudAssistant, cloudDisk };
KVR_ENUM(FileManagerEntrySource, localNetwork, cloudAssistant, cloudDisk)

// "FileManagerEntrySource.localNetwork", ...
inline QString toDisplayString(FileManagerEntrySource source)
{
    return QStringLiteral("FileManagerEntrySource.") + enumName(source);
}

// One file of the file manager with the row it was built from. Built only by
// the three factories.
class FileManagerEntry {
public:
    using Origin = std::variant<MessageEntityTbData, LocalFileMsgTbData, PanLocalEntityTbData>;

    static FileManagerEntry fromCorvane(const MessageEntityTbData &row);
    // A cloud file row with its message's row (the file row has no time of its own).
    static FileManagerEntry fromFileHelper(const LocalFileMsgTbData &row, const LocalMsgDataTbData &message);
    static FileManagerEntry fromPanLocalEntity(const PanLocalEntityTbData &row);

    const QString &fileName() const { return m_fileName; }
    const QString &filePath() const { return m_filePath; }
    FileType fileType() const { return m_fileType; }
    qint64 fileSize() const { return m_fileSize; }
    const QDateTime &timestamp() const { return m_timestamp; }
    FileManagerEntrySource source() const { return m_source; }
    const Origin &origin() const { return m_origin; }

    bool isMedia() const { return m_fileType == FileType::image || m_fileType == FileType::video; }

    bool operator==(const FileManagerEntry &) const = default;

    // An empty entry; only the factories make listed ones.
    FileManagerEntry() = default;

private:
    QString m_fileName;
    QString m_filePath;
    FileType m_fileType = FileType::other;
    qint64 m_fileSize = 0;
    QDateTime m_timestamp;
    FileManagerEntrySource m_source = FileManagerEntrySource::localNetwork;
    Origin m_origin;
};

// The kind of a file-helper file code as the file manager lists it: 10 image,
// 11 video, 12 pdf, 13 text, every other code other.
FileType fileManagerTypeOfCloudCode(int code);

} // namespace kvr
