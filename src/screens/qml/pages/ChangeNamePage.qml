import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// Edits this device's alias (navArgs.alias, the alias when the page opened).
// Saving returns to the home page; a new alias restarts the server under it.
Page {
    id: page
    objectName: "changeNamePage"
    property int navId
    property var navArgs: ({})
    readonly property string originalAlias: navArgs.alias || ""

    background: Rectangle { color: Theme.bg }
    header: SettingsAppBar {
        objectName: "changeNameBar"
        title: "修改别名"
    }

    Flickable {
        anchors.fill: parent
        contentHeight: body.implicitHeight + 36
        clip: true

        ColumnLayout {
            id: body
            x: 12
            y: 12
            width: page.width - 24
            spacing: 8

            FilledTextField {
                id: field
                objectName: "changeNameField"
                Layout.fillWidth: true
                text: page.originalAlias
                placeholderText: "请输入别名"
                font.pixelSize: 14
                focus: true
                selectByMouse: true
                color: Theme.onBg
                Component.onCompleted: forceActiveFocus()
                onAccepted: save.clicked()
            }
            Button {
                id: save
                objectName: "changeNameSave"
                Layout.fillWidth: true
                text: "保存"
                onClicked: ServerControls.saveAlias(field.text, page.originalAlias)
            }
        }
    }
}
