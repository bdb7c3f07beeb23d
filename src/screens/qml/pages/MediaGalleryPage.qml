import QtQuick
import QtQuick.Controls
import Qinghedu

// The images and videos of a conversation, one per page, swiped (or paged
// with the arrow keys) left and right, each zoomable from 1 to 2.5. Pushed
// with { entries: [mediaEntry], startId } and opened at the entry whose id is
// startId. Only the page in view plays its video; a page swiped away lets its
// player go. A tap on an image closes the gallery.
Page {
    id: page
    objectName: "mediaGalleryPage"
    property int navId
    property var navArgs: ({})
    readonly property list<mediaEntry> entries: navArgs.entries || []
    readonly property int startIndex: {
        for (let i = 0; i < entries.length; ++i) {
            if (entries[i].id === String(navArgs.startId))
                return i
        }
        return 0
    }
    readonly property alias currentIndex: list.currentIndex
    readonly property real minimumScale: 1
    readonly property real maximumScale: 2.5

    function close() { Navigator.remove(page.navId) }

    focus: true
    StackView.onActivated: forceActiveFocus()
    Keys.onLeftPressed: list.decrementCurrentIndex()
    Keys.onRightPressed: list.incrementCurrentIndex()

    background: Rectangle { color: "black" }

    Item {
        id: content
        anchors.fill: parent
        opacity: 0
        OpacityAnimator on opacity { from: 0; to: 1; duration: 300 } // qmllint disable property

        ListView {
            id: list
            objectName: "mediaGalleryList"
            anchors.fill: parent
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            highlightMoveDuration: 250
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            model: page.entries
            currentIndex: page.startIndex
            Component.onCompleted: positionViewAtIndex(page.startIndex, ListView.Beginning)

            delegate: Item {
                id: slot
                required property mediaEntry modelData
                required property int index
                readonly property bool current: ListView.isCurrentItem
                // The entry's fields that the pictures below show, read where the
                // linter knows the entry's type (it cannot follow ids into a Component).
                readonly property string entryId: modelData.id
                readonly property string path: modelData.path
                readonly property string name: modelData.name || path.substring(path.lastIndexOf("/") + 1)
                readonly property real zoomScale: zoom.scale
                objectName: "mediaGalleryItem_" + index
                width: list.width
                height: list.height
                clip: true

                onCurrentChanged: if (!current) zoom.reset()

                Item {
                    id: zoom
                    objectName: "mediaGalleryZoom_" + slot.index
                    width: slot.width
                    height: slot.height
                    transformOrigin: Item.Center

                    function reset() { scale = 1; x = 0; y = 0 }
                    function zoomTo(value) {
                        scale = Math.min(page.maximumScale, Math.max(page.minimumScale, value))
                        if (scale === 1) { x = 0; y = 0 }
                    }

                    Loader {
                        anchors.fill: parent
                        // A video plays only while its page is in view.
                        active: !slot.modelData.isVideo || slot.current
                        sourceComponent: slot.modelData.isVideo ? video : image
                    }

                    Component {
                        id: video
                        VideoPreviewWidget { filePath: slot.path }
                    }
                    Component {
                        id: image
                        ImagePreviewWidget {
                            heroTag: slot.entryId
                            filePath: slot.path
                            fileName: slot.name
                            textColor: "white"
                        }
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    onWheel: (wheel) => zoom.zoomTo(zoom.scale * (wheel.angleDelta.y > 0 ? 1.1 : 1 / 1.1))
                }
                PinchHandler {
                    target: zoom
                    minimumScale: page.minimumScale
                    maximumScale: page.maximumScale
                    minimumRotation: 0
                    maximumRotation: 0
                }
                // A zoomed picture is moved by dragging instead of paging.
                DragHandler {
                    target: zoom
                    enabled: zoom.scale > 1
                }
            }

            interactive: !currentItem || currentItem.zoomScale <= 1 // qmllint disable type
        }

        CustomIconButton {
            objectName: "mediaGalleryClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 16
            z: 10
            focusPolicy: Qt.NoFocus
            iconName: "exitFullscreen"
            iconColor: "white"
            onClicked: page.close()
        }
    }
}
