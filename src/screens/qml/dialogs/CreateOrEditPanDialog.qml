import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The drive form: adds a WebDAV drive to the account, or edits the drive
// given as navArgs.userPanInfo (a driveRecord). "测试连接" lists "/" with the
// typed address and credentials; "保存" has the cloud keep the drive and this
// device its password (the cloud too while "密码云同步" is on).
CustomBottomSheet {
    id: sheet
    objectName: "createOrEditPanDialog"
    property int navId
    property var navArgs: ({})
    title: form.editMode ? qsTranslate("driveForm", "云盘设置") : qsTranslate("driveForm", "添加云盘")

    PanFormModel {
        id: form
    }
    Component.onCompleted: {
        // Without a drive the form adds one.
        if (sheet.navArgs.userPanInfo !== undefined)
            form.userPanInfo = sheet.navArgs.userPanInfo
        Qt.callLater(form.load) // qmllint disable type
    }

    component FieldRow: ColumnLayout {
        id: fieldRow
        property string label
        property string subtitle
        property string hint
        property string name
        property string value
        property bool secret: false
        signal edited(string text)
        width: parent ? parent.width : 0
        spacing: 4
        Label {
            Layout.topMargin: 10
            text: fieldRow.label
            font.pixelSize: 15
            color: Theme.onBg
        }
        Label {
            visible: fieldRow.subtitle !== ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: fieldRow.subtitle
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
        FilledTextField {
            objectName: fieldRow.name
            Layout.fillWidth: true
            placeholderText: fieldRow.hint
            text: fieldRow.value
            echoMode: fieldRow.secret ? TextInput.Password : TextInput.Normal
            passwordCharacter: "•"
            rightPadding: 36
            onTextEdited: fieldRow.edited(text)
            CustomIconButton {
                objectName: fieldRow.name + "Clear"
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                visible: parent.text !== ""
                iconName: "close"
                onClicked: fieldRow.edited("")
            }
        }
    }

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 10
            Label {
                Layout.fillWidth: true
                text: qsTranslate("driveForm", "云盘服务商")
                font.pixelSize: 15
                color: Theme.onBg
            }
            Label {
                objectName: "panFormKindName"
                visible: form.editMode
                text: form.chosenName
                color: Theme.onBg
            }
            CustomDropdownButton {
                objectName: "panFormKind"
                visible: !form.editMode
                Layout.preferredWidth: 200
                items: form.catalogue.map((kind, i) => ({ value: i, text: kind.name })) // qmllint disable type
                value: form.chosenIndex
                onChosen: (index) => form.selectPan(index)
            }
        }
        FieldRow {
            Layout.fillWidth: true
            label: qsTranslate("driveForm", "网盘名称")
            hint: qsTranslate("driveForm", "请输入网盘名称")
            name: "panFormName"
            value: form.customName
            onEdited: (text) => form.customName = text
        }
        FieldRow {
            Layout.fillWidth: true
            label: qsTranslate("driveForm", "服务器地址")
            hint: qsTranslate("driveForm", "请输入服务器地址")
            name: "panFormServer"
            value: form.serverUrl
            onEdited: (text) => form.serverUrl = text
        }
        FieldRow {
            Layout.fillWidth: true
            label: qsTranslate("driveForm", "账户名称")
            hint: qsTranslate("driveForm", "请输入账户名称")
            name: "panFormAccount"
            value: form.account
            onEdited: (text) => form.account = text
        }
        FieldRow {
            Layout.fillWidth: true
            label: qsTranslate("driveForm", "密码")
            subtitle: form.cloudSync ? qsTranslate("driveForm", "您的密码将会加密保存到本地和云端") : qsTranslate("driveForm", "您的密码只会加密保存到本地，不会上传到云端")
            hint: qsTranslate("driveForm", "请输入密码")
            name: "panFormPassword"
            secret: true
            value: form.password
            onEdited: (text) => form.password = text
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Label {
                text: qsTranslate("driveForm", "密码云同步")
                color: Theme.onBg
            }
            ThemedSwitch {
                objectName: "panFormCloudSync"
                checked: form.cloudSync
                onToggled: form.cloudSync = checked
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "panFormTest"
                flat: true
                text: qsTranslate("driveForm", "测试连接")
                palette.buttonText: Theme.primary
                onClicked: form.testConnection()
            }
            Button {
                objectName: "panFormSave"
                highlighted: true
                text: qsTranslate("driveForm", "保存")
                palette.button: Theme.primary
                palette.buttonText: Theme.onPrimary
                palette.highlight: Theme.primary
                onClicked: form.save(sheet.navId)
            }
        }
    }
}
