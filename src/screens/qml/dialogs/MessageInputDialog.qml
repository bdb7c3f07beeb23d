import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The text of a text file to send: navArgs.text is the initial text.
// "确认" answers the field's text (possibly empty); "取消" answers nothing.
Dialog {
    id: dialog
    objectName: "messageInputDialog"
    property int navId
    property var navArgs: ({})
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(520, parent ? parent.width - 48 : 520)
    title: "发送文本文件"

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 16
        Label {
            Layout.fillWidth: true
            text: "提示：此文本将以文件的形式发送到对方设备，当直接发送文本缺少内容时，可以试试"
            wrapMode: Text.Wrap
        }
        TextArea {
            id: field
            objectName: "messageInputField"
            Layout.fillWidth: true
            Layout.minimumHeight: Math.max(implicitHeight, 3 * font.pixelSize * 1.5 + topPadding + bottomPadding)
            text: dialog.navArgs.text || ""
            wrapMode: TextEdit.Wrap
            focus: false
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "messageInputCancel"
            text: "取消"
            flat: true
            onClicked: dialog.close()
        }
        Button {
            objectName: "messageInputConfirm"
            text: qsTranslate("general", "确认")
            highlighted: true
            palette.button: Theme.primary
            palette.buttonText: Theme.onPrimary
            onClicked: Navigator.closeDialog(dialog.navId, field.text)
        }
    }
}
