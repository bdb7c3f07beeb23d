#pragma once

#include "model/cloud/msg_file_data.h"
#include "nearby/chat/unify_message.h"

#include <QObject>
#include <QString>

namespace kvr {

struct LocalFileMsgTbCompanion;

// One file of a cloud file message as the screens draw it (QML:
// `cloudChatFile`): the file's record (fileId, msgId, fileName: a received
// file's name on disk once it is here, fileType, fileSize with its
// sizeText, isUpload, localPath, exists), its transfer
// row's percent, and what follows from the two: hasRow (it has a transfer
// row), missing (a row whose file is not here), statusText, showsProgress,
// waitsForUser, downloadable (a download waiting for the user or failed: a
// tap or the download button starts it), isMedia (opens in the gallery) and
// thumbnailType.
struct CloudChatFile {
    Q_GADGET
    Q_PROPERTY(QString fileId MEMBER fileId CONSTANT)
    Q_PROPERTY(QString msgId MEMBER msgId CONSTANT)
    Q_PROPERTY(QString fileName MEMBER fileName CONSTANT)
    Q_PROPERTY(int fileType MEMBER fileType CONSTANT)
    Q_PROPERTY(qint64 fileSize MEMBER fileSize CONSTANT)
    Q_PROPERTY(QString sizeText MEMBER sizeText CONSTANT)
    Q_PROPERTY(bool isUpload MEMBER isUpload CONSTANT)
    Q_PROPERTY(QString localPath MEMBER localPath CONSTANT)
    Q_PROPERTY(bool exists MEMBER exists CONSTANT)
    Q_PROPERTY(bool hasRow MEMBER hasRow CONSTANT)
    Q_PROPERTY(double percent MEMBER percent CONSTANT)
    Q_PROPERTY(bool missing MEMBER missing CONSTANT)
    Q_PROPERTY(QString statusText MEMBER statusText CONSTANT)
    Q_PROPERTY(bool showsProgress MEMBER showsProgress CONSTANT)
    Q_PROPERTY(bool waitsForUser MEMBER waitsForUser CONSTANT)
    Q_PROPERTY(bool downloadable MEMBER downloadable CONSTANT)
    Q_PROPERTY(bool isMedia MEMBER isMedia CONSTANT)
    Q_PROPERTY(QString thumbnailType MEMBER thumbnailType CONSTANT)
public:
    QString fileId;
    QString msgId;
    QString fileName;
    int fileType = 400;
    qint64 fileSize = 0;
    QString sizeText;
    bool isUpload = true;
    QString localPath; // as the message or its transfer row keeps it; "" for none
    bool exists = false;
    bool hasRow = false;
    double percent = 0;
    bool missing = false;
    QString statusText;
    bool showsProgress = false;
    bool waitsForUser = false;
    bool downloadable = false;
    bool isMedia = false;
    QString thumbnailType; // "image", "video", "pdf", "text", "apk" or "other"

    bool operator==(const CloudChatFile &) const = default;

    // The file as the file menu acts on it: the record, its local path (none
    // when ""), no wait and ten downloads at most.
    MsgFileData menuFile() const;
};

// The file as drawn, from its record, its transfer row (null without one),
// the local path the row or else the record names, and whether that file
// is here.
CloudChatFile cloudChatFileOf(const MsgFileData &file, const LocalFileMsgTbCompanion *transfer,
                              const QString &localPath, bool exists);

// A file of the local-network history (one sent or received there, its id
// as message and file id), drawn as the conversation draws its files: done,
// failed or cancelled as its sending ended, missing when it is not here.
CloudChatFile lanChatFileOf(const UnifyMessage &item);

} // namespace kvr
