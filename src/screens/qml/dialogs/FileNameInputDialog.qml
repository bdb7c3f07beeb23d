import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// Asks for a new name of one offered file: navArgs.offeredName and
// navArgs.initialName. Answers the name; a name typed without extension
// keeps the offered one's.
Dialog {
    id: dialog
    objectName: "fileNameInputDialog"
    property int navId
    property var navArgs: ({})
    property bool submitted: false
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    palette.window: Theme.surface
    palette.windowText: Theme.onSurface
    palette.text: Theme.onSurface
    palette.base: Theme.surfaceVariant
    palette.button: Theme.surfaceVariant
    palette.buttonText: Theme.onSurfaceVariant
    width: Math.min(420, parent ? parent.width - 48 : 420)
    title: qsTranslate("dialogs.fileNameInput", "输入文件名")

    function submit() {
        if (submitted || !visible)
            return
        submitted = true
        const name = ReceiveActions.completeFileName(navArgs.offeredName || "", field.text)
        Navigator.closeDialog(navId, name)
    }

    onOpened: field.forceActiveFocus()

    ColumnLayout {
        width: parent.width
        spacing: 12
        Label {
            objectName: "fileNameInputOriginal"
            Layout.fillWidth: true
            wrapMode: Text.WrapAnywhere
            text: qsTranslate("dialogs.fileNameInput", "原名：") + (dialog.navArgs.offeredName || "")
        }
        FilledTextField {
            id: field
            objectName: "fileNameInputField"
            Layout.fillWidth: true
            focus: true
            text: dialog.navArgs.initialName || ""
            onAccepted: dialog.submit()
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "fileNameInputCancel"
            text: qsTranslate("general", "取消")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            onClicked: dialog.close()
        }
        Button {
            objectName: "fileNameInputConfirm"
            text: qsTranslate("general", "确认")
            highlighted: true
            palette.button: Theme.primary
            palette.buttonText: Theme.onPrimary
            palette.highlight: Theme.primary
            palette.highlightedText: Theme.onPrimary
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
            onClicked: dialog.submit()
        }
    }
}
