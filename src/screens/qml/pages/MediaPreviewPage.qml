import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// One image or video of a message, full size, titled with its place in the
// list. Pushed by name with { mediaFiles: [mediaEntry], index }, or made in
// place with the same properties.
Page {
    id: page
    objectName: "mediaPreviewPage"
    property int navId
    property var navArgs: ({})
    property list<mediaEntry> mediaFiles: navArgs.mediaFiles || []
    property int index: navArgs.index || 0
    // The entry at the index; the empty one while the index is outside the list.
    property mediaEntry current: index >= 0 && index < mediaFiles.length ? mediaFiles[index] : emptyEntry
    property mediaEntry emptyEntry
    // The entry's fields that the views below show, read where the linter
    // knows the entry's type (it cannot follow ids into a Component).
    readonly property string entryId: current.id
    readonly property string filePath: current.path
    readonly property string fileName: filePath.substring(filePath.lastIndexOf("/") + 1)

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
        VideoPreviewWidget { filePath: page.filePath }
    }
    Component {
        id: image
        ImagePreviewWidget {
            heroTag: page.entryId
            filePath: page.filePath
        }
    }
}
