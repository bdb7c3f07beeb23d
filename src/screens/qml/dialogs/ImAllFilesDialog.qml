import QtQuick
import QtQuick.Controls
import Qinghedu

// Every file of one file message of the file-helper conversation, in a
// sheet over the conversation, with the same rows as the message (state,
// progress, download, menu). Opened with { chatModel, msgId, isSender,
// isRemote }; it follows the message's transfer rows and closes when the
// message is gone.
Popup {
    id: sheet
    objectName: "imAllFilesSheet"
    property int navId
    property var navArgs: ({})
    readonly property CloudChatModel chatModel: navArgs.chatModel || null
    readonly property string msgId: navArgs.msgId || ""
    property list<cloudChatFile> files: chatModel ? chatModel.filesOf(msgId) : []

    function reload() {
        sheet.files = sheet.chatModel ? sheet.chatModel.filesOf(sheet.msgId) : []
        if (sheet.files.length === 0)
            Navigator.closeDialog(sheet.navId)
    }

    Connections {
        target: sheet.chatModel // qmllint disable type
        function onDataChanged() { sheet.reload() }
        function onRowsRemoved() { sheet.reload() }
        function onModelReset() { sheet.reload() }
    }

    parent: Overlay.overlay
    modal: true
    // The page behind is dimmed, so that the sheet's edge shows in both
    // themes (its colour is the page's own in the dark one).
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.54) }
    width: parent ? parent.width : 550
    height: parent ? parent.height * 0.8 : 400
    x: 0
    y: parent ? parent.height - height : 0
    padding: 0

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Theme.background
        }
        // Only the two top corners are rounded.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 12
            color: Theme.background
        }
    }

    contentItem: Item {
        ResponsiveListView {
            objectName: "imAllFilesList"
            anchors.fill: parent
            anchors.topMargin: 44
            maxWidth: 550
            clip: true
            Column {
                spacing: 6
                Repeater {
                    model: sheet.files
                    delegate: ImFileItemWidget {
                        required property cloudChatFile modelData
                        width: parent ? parent.width : 0
                        file: modelData
                        chatModel: sheet.chatModel
                        msgId: sheet.msgId
                        isSender: !!sheet.navArgs.isSender
                        isRemote: !!sheet.navArgs.isRemote
                    }
                }
            }
        }
        CustomIconButton {
            objectName: "imAllFilesClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 8
            anchors.rightMargin: 8
            iconName: "closeFullscreen"
            tip: "关闭"
            onClicked: Navigator.closeDialog(sheet.navId)
        }
    }
}
