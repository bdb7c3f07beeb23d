import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// Edits the account's nickname (navArgs.nickname, the one when the page
// opened). A saved change returns to the profile page.
Page {
    id: page
    objectName: "changeNickNamePage"
    property int navId
    property var navArgs: ({})
    readonly property string original: navArgs.nickname || ""

    background: Rectangle { color: Theme.bg }
    header: SettingsAppBar {
        objectName: "changeNickNameBar"
        title: "修改用户昵称"
    }

    Flickable {
        anchors.fill: parent
        contentHeight: body.implicitHeight + 36
        clip: true

        ColumnLayout {
            id: body
            x: 16
            y: 12
            width: page.width - 32
            spacing: 16

            AccountField {
                id: field
                objectName: "changeNickNameField"
                Layout.fillWidth: true
                label: "昵称"
                placeholder: "请输入昵称"
                text: page.original
                Component.onCompleted: field.field.forceActiveFocus()
                onAccepted: save.clicked()
            }
            Button {
                id: save
                objectName: "changeNickNameSave"
                implicitHeight: 40
                Layout.fillWidth: true
                text: "保存"
                highlighted: true
                palette.button: Theme.primary
                palette.buttonText: Theme.onPrimary
                onClicked: AccountActions.saveNickname(page.navId, field.text, page.original)
            }
        }
    }
}
