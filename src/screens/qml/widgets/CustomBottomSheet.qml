import QtQuick
import QtQuick.Controls
import Qinghedu

// The frame of the dialogs shown as bottom sheets: a sheet at most 550 wide
// at the bottom centre of the window, with the title, an optional
// description and the sheet's own content below them. Dialog files use it
// as their root item (set navId/navArgs there); dismissing it answers nothing.
Popup {
    id: sheet
    property string title
    property string description
    default property alias content: contentColumn.data

    parent: Overlay.overlay
    modal: true
    width: Math.min(550, parent ? parent.width : 550)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 20

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 20
            color: Theme.background
        }
        // Only the two top corners are rounded.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 20
            color: Theme.background
        }
    }

    contentItem: Column {
        spacing: 0
        Label {
            objectName: "bottomSheetTitle"
            width: parent.width
            text: sheet.title
            font.pixelSize: 24
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.onBackground
        }
        Label {
            objectName: "bottomSheetDescription"
            visible: sheet.description !== ""
            width: parent.width
            leftPadding: 10
            rightPadding: 10
            topPadding: 20
            bottomPadding: 20
            text: sheet.description
            font.pixelSize: 16
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.onBackground
        }
        Column {
            id: contentColumn
            width: parent.width
        }
    }
}
