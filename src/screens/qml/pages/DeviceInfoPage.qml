import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// This device's name, local addresses, model and id; the name leads to the
// alias page.
Page {
    id: page
    objectName: "deviceInfoPage"
    property int navId
    property var navArgs: ({})
    readonly property settingsState settings: Settings.state
    readonly property networkState network: Network.state
    readonly property deviceRecord device: ThisDevice.state

    background: Rectangle { color: Theme.bg }
    header: SettingsAppBar {
        objectName: "deviceInfoBar"
        title: "设备信息"
    }

    Flickable {
        anchors.fill: parent
        contentHeight: card.implicitHeight + 32
        clip: true

        Pane {
            id: card
            x: 16
            y: 12
            width: page.width - 32
            padding: 0
            background: Rectangle { radius: 12; color: Theme.cardColorWithElevation }

            ColumnLayout {
                width: parent.width
                spacing: 0

                CardRow {
                    objectName: "deviceInfoName"
                    onClicked: Navigator.pushPage("ChangeNamePage", { alias: page.settings.alias })
                    contentItem: SettingsLabelWidget {
                        objectName: "deviceInfoNameRow"
                        title: "设备名称"
                        value: page.device.alias
                        showArrow: true
                        valueColor: Theme.secondary
                    }
                }
                SettingsLabelWidget {
                    objectName: "deviceInfoIps"
                    Layout.fillWidth: true
                    implicitHeight: Math.max(64, page.network.localIps.length * 20 + 24)
                    title: "本机IP"
                    value: page.network.localIps.join("\n") // qmllint disable type
                }
                SettingsLabelWidget {
                    objectName: "deviceInfoModel"
                    Layout.fillWidth: true
                    title: "设备型号"
                    value: page.device.deviceModel || ""
                }
                CardRow {
                    objectName: "deviceInfoId"
                    contentItem: SettingsWrapperWidget {
                        objectName: "deviceInfoIdRow"
                        title: "设备ID"
                        wideTrailing: true
                        implicitHeight: Math.max(64, idValue.implicitHeight + 24)
                        // The whole id, in every room the row has, selectable to copy.
                        TextEdit {
                            id: idValue
                            objectName: "deviceInfoIdRowValue"
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.leftMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            text: page.device.did || ""
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            horizontalAlignment: Text.AlignRight
                            color: Theme.outline
                            selectionColor: Theme.primary
                            selectedTextColor: Theme.onPrimary
                        }
                    }
                }
            }
        }
    }
}
