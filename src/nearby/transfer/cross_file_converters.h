#pragma once

#include "model/cloud/msg_file_data.h"
#include "nearby/chat/unify_message.h"
#include "nearby/transfer/cross_file.h"

#include <QString>

namespace kvr {

// A file handed over by the file dialog or a drop on the window; its length
// and modification time are read from the file when it is converted.
struct XFile {
    QString name;
    QString path;
};

// Turn each source of files into a CrossFile. The file-system converters
// read the file's length when they run and throw FileError when it is gone.
class CrossFileConverters {
public:
    CrossFileConverters() = delete;

    // A file on disk (the saved outbox).
    static CrossFile convertFile(const QString &path);
    // A path text (context-menu entries, clipboard files, resends).
    static CrossFile convertFilePath(const QString &path);
    static CrossFile convertXFile(const XFile &file);
    // A file of the cloud file helper; its size comes from the record, and
    // there is no modification time when its local file is gone.
    static CrossFile convertCloudFile(const MsgFileData &file);
    // The file of a local-network transfer in a conversation; its size comes
    // from the history, and there is no modification time when it is gone.
    static CrossFile convertReceiveHistoryEntryFile(const UnifyMessage &message);
};

} // namespace kvr
