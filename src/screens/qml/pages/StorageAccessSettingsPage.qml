import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The form of one storage configuration: navArgs.config to edit one (without
// its secret key), none to create one; navArgs.onChanged, when given, runs
// after a successful create, update or delete.
Page {
    id: page
    objectName: "storageAccessSettingsPage"
    property int navId
    property var navArgs: ({})

    background: Rectangle { color: Theme.bg }

    StorageAccessForm {
        id: form
        config: page.navArgs.config || ({})
        changedCallback: page.navArgs.onChanged || null
        onFinished: Navigator.remove(page.navId)
    }

    header: ToolBar {
        background: Rectangle { color: Theme.bg }
        RowLayout {
            anchors.fill: parent
            anchors.rightMargin: 8
            SettingsAppBar {
                objectName: "storageSettingsBar"
                Layout.fillWidth: true
                title: form.pageTitle
            }
            CustomIconButton {
                objectName: "storageSettingsDelete"
                visible: form.editing
                iconName: "delete"
                tip: "删除"
                onClicked: form.remove()
            }
            CustomIconButton {
                objectName: "storageSettingsSave"
                iconName: "save"
                tip: "保存"
                onClicked: form.save()
            }
        }
    }

    // A text row: typing goes to the form, and the field follows the form
    // when it changes a value itself (a new provider).
    component TextRow: SettingsEntry {
        id: textRow
        property alias hint: field.placeholderText
        property alias field: field
        property string value
        signal edited(string text)
        Item {
            width: parent.width
            implicitHeight: 50
            height: implicitHeight
            FilledTextField {
                id: field
                objectName: textRow.objectName ? textRow.objectName + "Field" : ""
                anchors.fill: parent
                horizontalAlignment: Text.AlignHCenter
                color: Theme.onSurface
                text: textRow.value
                onTextEdited: textRow.edited(text)
            }
        }
    }

    ResponsiveListView {
        anchors.fill: parent

        SettingsSection {
            title: "基本信息"

            SettingsEntry {
                label: "服务商"
                CustomDropdownButton {
                    objectName: "storageSettingsProvider"
                    width: parent.width
                    items: form.providers
                    value: form.providerKey
                    onChosen: (key) => form.chooseProvider(key)
                }
            }
            TextRow {
                objectName: "storageSettingsServer"
                label: "服务器地址(必要)"
                hint: "服务器地址"
                value: form.serverUrl
                onEdited: (text) => form.serverUrl = text
            }
            TextRow {
                objectName: "storageSettingsRegion"
                label: "可用区(非必要)"
                hint: "可用区"
                value: form.region
                onEdited: (text) => form.region = text
            }
            TextRow {
                objectName: "storageSettingsAccessKey"
                label: "Access Key(必要)"
                hint: "Access Key"
                value: form.accessKey
                onEdited: (text) => form.accessKey = text
            }
            TextRow {
                objectName: "storageSettingsSecretKey"
                label: "Secret Key(必要)"
                hint: "请输入Secret Key"
                value: form.secretKey
                field.echoMode: TextInput.Password // qmllint disable type
                field.passwordCharacter: "•" // qmllint disable type
                field.inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText // qmllint disable type
                onEdited: (text) => form.secretKey = text
            }
            TextRow {
                objectName: "storageSettingsBucket"
                label: "桶名称(必要)"
                hint: "请输入桶名称"
                value: form.bucketName
                onEdited: (text) => form.bucketName = text
            }
            BooleanEntry {
                objectName: "storageSettingsPathStyle"
                label: "开启路径风格"
                value: form.pathStyle
                onToggled: (on) => form.pathStyle = on
            }
        }
    }
}
