import QtQuick
import Qinghedu

// The icon of a file's kind (`fileType`), shown where there is no picture.
AppIcon {
    property string fileType: "other"
    readonly property var kinds: ({ image: "image", video: "movie", pdf: "pdf", text: "textSnippet", apk: "android" })
    name: kinds[fileType] || "file"
    size: 46
    color: Theme.onSurfaceVariant
}
