#pragma once

#include "model/record/or_null.h"
#include "model/record/record.h"

namespace kvr {

// The drive service's record of one file moved between this device and a drive.
// The screens hold it as the value type `panLocalEntity` (the file the
// forward sheet uploads) and hand it back to C++ as it is: read-only, the
// numbers as QML numbers, an absent path as null.
struct PanLocalEntity {
    Q_GADGET
    Q_PROPERTY(double id READ idNumber CONSTANT)
    Q_PROPERTY(QString fileName MEMBER fileName CONSTANT)
    Q_PROPERTY(QString fileType MEMBER fileType CONSTANT)
    Q_PROPERTY(double fileSize READ fileSizeNumber CONSTANT)
    Q_PROPERTY(QString webdavClientId MEMBER webdavClientId CONSTANT)
    Q_PROPERTY(QVariant panPath READ panPathValue CONSTANT)
    Q_PROPERTY(QVariant localPath READ localPathValue CONSTANT)
    Q_PROPERTY(QDateTime timestamp MEMBER timestamp CONSTANT)
public:
    qint64 id = 0;
    QString fileName;
    QString fileType;
    qint64 fileSize = 0;
    QString webdavClientId;           // the drive's id
    std::optional<QString> panPath;   // path on the drive
    std::optional<QString> localPath; // local path
    QDateTime timestamp;              // local time

    bool operator==(const PanLocalEntity &) const = default;

    double idNumber() const { return double(id); }
    double fileSizeNumber() const { return double(fileSize); }
    QVariant panPathValue() const { return orNull(panPath); }
    QVariant localPathValue() const { return orNull(localPath); }
};
KVR_RECORD(PanLocalEntity, (id, fileName, fileType, fileSize, webdavClientId, panPath, localPath, timestamp))

} // namespace kvr
