#pragma once

#include <QObject>
#include <QString>

namespace kvr {

// One picture or video of the media previews (QML: `mediaEntry`), as the
// gallery pages through them and the preview page shows one: the id of what it
// stands for (a message, a cloud file, a received file's path), which the
// gallery's `startId` names; the file on this device ("" while it is not
// there); the name shown in place of a missing picture ("" to show the path's
// last part); whether it is a video.
struct MediaEntry {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString path MEMBER path CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(bool isVideo MEMBER isVideo CONSTANT)
public:
    QString id;
    QString path;
    QString name;
    bool isVideo = false;

    bool operator==(const MediaEntry &) const = default;
};

} // namespace kvr
