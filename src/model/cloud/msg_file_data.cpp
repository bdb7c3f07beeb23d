/*
 * Checks for and removes a message's local copy; an absent path, an empty one or a directory
 * counts as no file.
 */
#include "model/cloud/msg_file_data.h"

#include <QFile>
#include <QFileInfo>

namespace kvr {

bool MsgFileData::isFileExist() const
{
    return fileLocalPath && !fileLocalPath->isEmpty() && QFileInfo(*fileLocalPath).isFile();
}

void MsgFileData::deleteFile() const
{
    if (isFileExist())
        QFile::remove(*fileLocalPath);
}

} // namespace kvr
