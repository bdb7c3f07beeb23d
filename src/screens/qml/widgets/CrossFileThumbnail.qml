import QtQuick
import Qinghedu

// The thumbnail of an outbox entry: its picture bytes when it has them, else
// its path.
FilePathThumbnail {
    property outboxEntry entry
    path: entry.path
    fileType: entry.fileType || "other"
    cacheWidth: 64
    pictureSource: entry.thumbnail
    inset: fileType === "apk"
}
