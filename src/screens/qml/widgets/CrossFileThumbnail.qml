import QtQuick
import Qinghedu

// The thumbnail of an outbox entry (a map of the Outbox singleton's
// entries): its picture bytes when it has them, else its path.
FilePathThumbnail {
    property var entry: ({})
    path: entry.path || ""
    fileType: entry.fileType || "other"
    cacheWidth: 64
    pictureSource: entry.thumbnail || ""
    inset: fileType === "apk"
}
