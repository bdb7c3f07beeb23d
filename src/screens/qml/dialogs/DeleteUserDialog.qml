import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// Asks for the phrase "确认注销" before the account is deleted. "取消"
// answers false; a deleted account closes every page above the home page.
Dialog {
    id: dialog
    objectName: "deleteUserDialog"
    property int navId
    property var navArgs: ({})
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.NoAutoClose
    width: Math.min(420, parent ? parent.width - 48 : 420)
    title: "提醒"

    ColumnLayout {
        width: parent.width
        spacing: 12
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "为避免误注销账户，请输入\"确认注销\""
        }
        TextField {
            id: field
            objectName: "deleteUserField"
            Layout.fillWidth: true
            placeholderText: "请输入"
            selectByMouse: true
            Component.onCompleted: forceActiveFocus()
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "deleteUserCancel"
            text: "取消"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            onClicked: Navigator.closeDialog(dialog.navId, false)
        }
        Button {
            objectName: "deleteUserConfirm"
            text: "确认"
            palette.button: Theme.error
            palette.buttonText: Theme.onError
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: AccountActions.deleteAccount(field.text)
        }
    }
}
