import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The alert that the cloud session on this device has ended: a warning icon
// and navArgs.text. navArgs.cancelLabel closes it (as does a click outside);
// navArgs.confirmLabel, when given, answers true.
Dialog {
    id: dialog
    objectName: "sessionAlertDialog"
    property int navId
    property var navArgs: ({})
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(420, parent ? parent.width - 48 : 420)

    function answer(value) { Navigator.closeDialog(dialog.navId, value) }

    RowLayout {
        width: parent.width
        spacing: 12
        AppIcon {
            name: "warning"
            size: 28
            color: Theme.error
        }
        Label {
            objectName: "sessionAlertText"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: dialog.navArgs.text || ""
            font.pixelSize: 16
            font.bold: true
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "sessionAlertClose"
            text: dialog.navArgs.cancelLabel || "我知道了"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            onClicked: dialog.answer(false)
        }
        Button {
            objectName: "sessionAlertConfirm"
            visible: !!dialog.navArgs.confirmLabel
            text: dialog.navArgs.confirmLabel || ""
            highlighted: true
            palette.button: Theme.primary
            palette.buttonText: Theme.onPrimary
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
            onClicked: dialog.answer(true)
        }
    }
}
