import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The delete confirmation of messages, conversations and files:
// navArgs.text is the question; navArgs.withFileOption offers
// "同时删除本地文件". Answers {confirmed: true, deleteFile}; cancelling or
// dismissing answers nothing.
Dialog {
    id: dialog
    objectName: "deleteMsgAlertDialog"
    property int navId
    property var navArgs: ({})
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    palette.window: Theme.surface
    palette.windowText: Theme.onSurface
    width: Math.min(420, parent ? parent.width - 48 : 420)
    title: "删除确认"

    ColumnLayout {
        width: parent.width
        spacing: 8
        Label {
            objectName: "deleteMsgAlertText"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: dialog.navArgs.text || ""
        }
        ThemedCheckBox {
            id: deleteFile
            objectName: "deleteMsgAlertDeleteFile"
            visible: !!dialog.navArgs.withFileOption
            text: "同时删除本地文件"
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "deleteMsgAlertCancel"
            text: "取消"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            onClicked: dialog.close()
        }
        Button {
            objectName: "deleteMsgAlertConfirm"
            text: "确定"
            highlighted: true
            palette.button: Theme.primary
            palette.buttonText: Theme.onPrimary
            palette.highlight: Theme.primary
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
            onClicked: Navigator.closeDialog(dialog.navId, {
                confirmed: true,
                deleteFile: !!dialog.navArgs.withFileOption && deleteFile.checked
            })
        }
    }
}
