import QtQuick
import QtQuick.Controls
import Qinghedu

// A permission question with "不允许" (answers false) and "允许" (answers
// true): navArgs.title and navArgs.text. A click outside does not close it.
Dialog {
    id: dialog
    objectName: "permissionAlertDialog"
    property int navId
    property var navArgs: ({})
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.NoAutoClose
    palette.window: Theme.surface
    palette.windowText: Theme.onSurface
    width: Math.min(420, parent ? parent.width - 48 : 420)
    title: navArgs.title || ""

    function answer(value) { Navigator.closeDialog(dialog.navId, value) }

    Label {
        objectName: "permissionAlertText"
        width: parent.width
        wrapMode: Text.Wrap
        text: dialog.navArgs.text || ""
    }

    footer: DialogButtonBox {
        Button {
            objectName: "permissionAlertDeny"
            text: "不允许"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            onClicked: dialog.answer(false)
        }
        Button {
            objectName: "permissionAlertAllow"
            text: "允许"
            highlighted: true
            palette.button: Theme.primary
            palette.buttonText: Theme.onPrimary
            palette.highlight: Theme.primary
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
            onClicked: dialog.answer(true)
        }
    }
}
