import QtQuick
import QtQuick.Controls
import Qinghedu

// A question with "取消" (answers false) and "确定" (answers true):
// navArgs.title and navArgs.text; navArgs.cancelLabel and navArgs.confirmLabel
// name the two buttons otherwise; navArgs.destructive draws the confirming
// one in the error colour. A click outside does not close it. Centred, or,
// given navArgs.keepVisible (a rect in window coordinates: the row the
// question is about), beside that rect on the side with more room, so the
// row stays in sight.
Dialog {
    id: dialog
    objectName: "confirmDialog"
    property int navId
    property var navArgs: ({})
    readonly property var keepVisible: navArgs.keepVisible || null
    readonly property real gap: 12
    parent: Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: {
        if (!parent)
            return 0
        const room = parent.height
        if (!keepVisible)
            return (room - height) / 2
        const above = keepVisible.y
        const below = room - keepVisible.y - keepVisible.height
        if (below >= above)
            return Math.max(gap, Math.min(keepVisible.y + keepVisible.height + gap, room - height - gap))
        return Math.min(room - height - gap, Math.max(keepVisible.y - height - gap, gap))
    }
    modal: true
    closePolicy: Popup.NoAutoClose
    palette.window: Theme.surface
    palette.windowText: Theme.onSurface
    width: Math.min(420, parent ? parent.width - 48 : 420)
    title: navArgs.title || ""

    function answer(value) { Navigator.closeDialog(dialog.navId, value) }

    Label {
        objectName: "confirmDialogText"
        width: parent.width
        wrapMode: Text.Wrap
        text: dialog.navArgs.text || ""
    }

    footer: DialogButtonBox {
        Button {
            objectName: "confirmDialogCancel"
            text: dialog.navArgs.cancelLabel || "取消"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            onClicked: dialog.answer(false)
        }
        Button {
            objectName: "confirmDialogConfirm"
            text: dialog.navArgs.confirmLabel || "确定"
            highlighted: true
            palette.button: dialog.navArgs.destructive ? Theme.error : Theme.primary
            palette.buttonText: dialog.navArgs.destructive ? Theme.onError : Theme.onPrimary
            palette.highlight: dialog.navArgs.destructive ? Theme.error : Theme.primary
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
            onClicked: dialog.answer(true)
        }
    }
}
