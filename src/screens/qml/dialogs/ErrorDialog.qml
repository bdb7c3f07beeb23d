import QtQuick
import QtQuick.Controls

// An error message (navArgs.errorMessage) that can be selected and copied.
// Answers nothing.
Dialog {
    id: dialog
    objectName: "errorDialog"
    property int navId
    property var navArgs: ({})
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(480, parent ? parent.width - 48 : 480)
    title: qsTranslate("general", "错误")

    TextArea {
        objectName: "errorDialogText"
        width: parent.width
        text: dialog.navArgs.errorMessage || ""
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        background: null
        padding: 0
    }

    footer: DialogButtonBox {
        Button {
            objectName: "errorDialogClose"
            text: qsTranslate("general", "关闭")
            flat: true
            onClicked: dialog.close()
        }
    }
}
