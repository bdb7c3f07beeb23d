import QtQuick
import Qinghedu

// The 50 × 50 thumbnail of a file known by its path: the picture of an
// image file, decoded at `cacheWidth` pixels wide off the main thread and
// cut to cover the frame; the icon of its kind otherwise, and when the file
// cannot be read or decoded.
Rectangle {
    id: frame
    property string path: ""
    property string fileType: "other"
    property int cacheWidth: 64
    // A picture given by the caller (data URL of thumbnail bytes); wins over the path.
    property string pictureSource: ""
    // Shown small in the middle (an app's icon).
    property bool inset: false
    // The colour around the frame, drawn over the picture's corners.
    property color backdrop: Theme.cardColorWithElevation

    readonly property bool showsPicture: picture.status === Image.Ready
    width: 50
    height: 50
    radius: 10
    color: Theme.fillColor
    clip: true

    function fileUrl(p) {
        return "file://" + p.split("/").map(encodeURIComponent).join("/")
    }

    Image {
        id: picture
        objectName: "thumbnailPicture"
        anchors.fill: parent
        anchors.margins: frame.inset ? 12 : 0
        visible: frame.showsPicture
        asynchronous: true
        fillMode: frame.inset ? Image.PreserveAspectFit : Image.PreserveAspectCrop
        sourceSize.width: frame.pictureSource !== "" ? 0 : frame.cacheWidth
        source: frame.pictureSource !== "" ? frame.pictureSource
              : (frame.path !== "" && frame.fileType === "image") ? frame.fileUrl(frame.path) : ""
    }

    // The rounded corners over the picture.
    Canvas {
        id: corners
        anchors.fill: parent
        visible: frame.showsPicture && !frame.inset
        onPaint: {
            const ctx = getContext("2d")
            const r = frame.radius, w = width, h = height
            ctx.reset()
            ctx.fillStyle = frame.backdrop
            ctx.beginPath()
            ctx.rect(0, 0, w, h)
            ctx.moveTo(r, 0)
            ctx.arcTo(0, 0, 0, r, r)
            ctx.lineTo(0, h - r)
            ctx.arcTo(0, h, r, h, r)
            ctx.lineTo(w - r, h)
            ctx.arcTo(w, h, w, h - r, r)
            ctx.lineTo(w, r)
            ctx.arcTo(w, 0, w - r, 0, r)
            ctx.closePath()
            ctx.fillRule = Qt.OddEvenFill
            ctx.fill()
        }
        Connections {
            target: frame
            function onBackdropChanged() { corners.requestPaint() }
        }
    }

    ReceiveFileIcon {
        objectName: "thumbnailIcon"
        anchors.centerIn: parent
        size: 32
        visible: !frame.showsPicture
        fileType: frame.fileType
    }
}
