import QtQuick
import QtQuick.Controls
import Qinghedu

// An image file, centred and shrunk to fit; a tap anywhere closes the
// current page.
Item {
    id: widget
    objectName: "imagePreview"
    // Links the image to the thumbnail it was opened from.
    property string heroTag: ""
    property string filePath: ""
    // Shown when there is no path; the path's last element otherwise.
    property string fileName: filePath.substring(filePath.lastIndexOf("/") + 1)
    property color textColor: Theme.onBg

    Image {
        id: image
        objectName: "imagePreviewImage"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, widget.width)
        height: Math.min(implicitHeight, widget.height)
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        source: widget.filePath === "" ? ""
              : "file://" + widget.filePath.split("/").map(encodeURIComponent).join("/")
    }

    Label {
        objectName: "imagePreviewText"
        visible: widget.filePath === "" || image.status === Image.Error
        anchors.centerIn: parent
        width: Math.min(implicitWidth, widget.width)
        padding: 10
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: widget.textColor
        text: widget.filePath === "" ? "图片不存在，图片名称：" + widget.fileName
                                     : "图片加载失败，路径是：" + widget.filePath
    }

    TapHandler {
        onTapped: Navigator.pop()
    }
}
