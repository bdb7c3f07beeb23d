import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// One image or video of a message, full size, titled with its place in the
// list. Pushed by name with { mediaFiles: [{fileId, filePath, isVideo}], index },
// or made in place with the same properties.
Page {
    id: page
    objectName: "mediaPreviewPage"
    property int navId
    property var navArgs: ({})
    property var mediaFiles: navArgs.mediaFiles || []
    property int index: navArgs.index || 0
    property var current: mediaFiles[index] || ({ fileId: "", filePath: "", isVideo: false })
    readonly property string fileName: {
        const path = page.current.filePath || ""
        return path.substring(path.lastIndexOf("/") + 1)
    }

    background: Rectangle { color: Theme.bg }

    header: ToolBar {
        background: Rectangle { color: Theme.bg }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            Label {
                objectName: "mediaPreviewTitle"
                Layout.fillWidth: true
                text: "预览(" + (page.index + 1) + "): " + page.fileName
                elide: Text.ElideMiddle
                color: Theme.onBg
                font.pixelSize: 20
            }
            CustomIconButton {
                objectName: "mediaPreviewClose"
                iconName: "closeFullscreen"
                iconColor: Theme.onBg
                onClicked: Navigator.pop()
            }
        }
    }

    Loader {
        objectName: "mediaPreviewBody"
        anchors.fill: parent
        sourceComponent: page.current.isVideo ? video : image
    }

    Component {
        id: video
        VideoPreviewWidget { filePath: page.current.filePath || "" }
    }
    Component {
        id: image
        ImagePreviewWidget {
            heroTag: String(page.current.fileId)
            filePath: page.current.filePath || ""
        }
    }
}
