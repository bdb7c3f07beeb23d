import QtQuick
import QtQuick.Controls

// A modal message with one closing button: navArgs.title, navArgs.text and
// navArgs.closeLabel. Answers nothing.
Dialog {
    id: dialog
    objectName: "messageDialog"
    property int navId
    property var navArgs: ({})
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(420, parent ? parent.width - 48 : 420)
    title: navArgs.title || ""

    Label {
        objectName: "messageDialogText"
        width: parent.width
        text: dialog.navArgs.text || ""
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        Button {
            objectName: "messageDialogClose"
            text: dialog.navArgs.closeLabel || qsTranslate("general", "关闭")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
            onClicked: dialog.close()
        }
    }
}
