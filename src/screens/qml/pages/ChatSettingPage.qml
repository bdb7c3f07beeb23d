import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The settings of a local-network conversation (navArgs.device): what is
// known of the device, clearing the conversation, deleting it (forgetting
// the device) and clipboard sync with it. For one of the account's devices
// (navArgs.own, from its file-helper conversation): what is known of it, the
// certificate the account names for it, whole, and whether the device proved
// it on the local network (else why not, and what would help).
Page {
    id: page
    objectName: "chatSettingPage"
    property int navId
    property var navArgs: ({})
    readonly property deviceRecord device: navArgs.device
    readonly property bool own: !!navArgs.own

    OwnDeviceTrust {
        id: trust
        device: page.device
    }

    background: Rectangle { color: Theme.bg }

    header: ToolBar {
        background: Rectangle { color: Theme.bg }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "chatSettingBack"
                contentItem: AppIcon { name: "arrowBack"; color: Theme.onBg }
                onClicked: Navigator.back()
            }
            Label {
                Layout.fillWidth: true
                text: "会话信息"
                color: Theme.onBg
                font.pixelSize: 20
            }
        }
    }

    // A card with its title above its rows.
    component SettingsSection: Pane {
        id: section
        property string title
        default property alias rows: column.data
        Layout.fillWidth: true
        Layout.bottomMargin: 15
        padding: 15
        bottomPadding: 0
        background: Rectangle { color: Theme.cardColorWithElevation; radius: Theme.radius }
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 15
            Label {
                text: section.title
                font.pixelSize: 16
                font.weight: Font.Medium
                color: Theme.onSurface
                Layout.bottomMargin: -5
            }
        }
    }
    // A label on the left and its value in a column 150 wide on the right.
    component SettingsEntry: RowLayout {
        id: entry
        property string label
        property string value
        property alias control: controlHolder.data
        Layout.fillWidth: true
        Layout.bottomMargin: 15
        spacing: 10
        Label {
            Layout.fillWidth: true
            text: entry.label
            wrapMode: Text.Wrap
            color: Theme.onSurface
        }
        Item {
            id: controlHolder
            Layout.preferredWidth: 150
            Layout.minimumWidth: 150
            implicitHeight: Math.max(valueText.implicitHeight, childrenRect.height)
            Label {
                id: valueText
                visible: entry.value !== ""
                width: parent.width
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.WrapAnywhere
                text: entry.value
                color: Theme.onSurfaceVariant
            }
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: body.implicitHeight + 40
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: body
            x: (parent.width - width) / 2
            y: 20
            width: Math.min(550, page.width - 30)
            spacing: 0

            SettingsSection {
                title: "基本信息"
                SettingsEntry { visible: !!page.device.did; label: "设备ID"; value: page.device.did || "" }
                SettingsEntry { label: "别名"; value: page.device.alias || "" }
                SettingsEntry { label: "IP"; value: page.device.ip || "" }
                SettingsEntry {
                    objectName: "chatSettingAllIps"
                    label: "All IP"
                    value: page.device.allIps && page.device.allIps.length > 0
                           ? page.device.allIps.join(",") : (page.device.ip || "")
                }
                SettingsEntry { label: "端口"; value: String(page.device.port || 0) }
                SettingsEntry { label: "设备类型"; value: page.device.deviceType || "" }
                SettingsEntry {
                    visible: !!page.device.deviceModel
                    label: "设备型号"
                    value: page.device.deviceModel || ""
                }
            }

            SettingsSection {
                objectName: "chatSettingTrust"
                visible: page.own
                title: qsTranslate("ownDeviceTrust", "设备验证")
                Label {
                    Layout.fillWidth: true
                    text: qsTranslate("ownDeviceTrust", "账号为它登记的证书（SHA-256）")
                    wrapMode: Text.Wrap
                    color: Theme.onSurface
                }
                Label {
                    objectName: "chatSettingCertificate"
                    Layout.fillWidth: true
                    text: trust.registered ? trust.certificate : qsTranslate("ownDeviceTrust", "无")
                    wrapMode: Text.Wrap
                    color: Theme.onSurfaceVariant
                }
                SettingsEntry {
                    objectName: "chatSettingProof"
                    label: qsTranslate("ownDeviceTrust", "局域网验证")
                    value: trust.statusText
                }
                Label {
                    objectName: "chatSettingTrustHint"
                    visible: text !== ""
                    Layout.fillWidth: true
                    Layout.bottomMargin: 15
                    text: trust.hint
                    wrapMode: Text.Wrap
                    color: Theme.onSurfaceVariant
                }
            }

            SettingsSection {
                visible: !page.own
                title: "设置"
                SettingsEntry {
                    label: "清空记录"
                    control: CustomIconButton {
                        objectName: "chatSettingClear"
                        anchors.right: parent.right
                        iconName: "delete"
                        tip: "清空记录"
                        onClicked: LocalChat.clearConversation(page.device, true)
                    }
                }
                SettingsEntry {
                    label: "删除会话"
                    control: CustomIconButton {
                        objectName: "chatSettingDelete"
                        anchors.right: parent.right
                        iconName: "close"
                        tip: "删除会话"
                        onClicked: LocalChat.deleteConversation(page.device)
                    }
                }
                SettingsEntry {
                    label: "剪贴板同步"
                    // This device's own permission for the peer; the peer is not asked.
                    control: ThemedSwitch {
                        objectName: "chatSettingClipboard"
                        anchors.right: parent.right
                        readonly property clipboardPermissions permissions: DeviceSettings.state
                        checked: !!page.device.did && permissions.allows(page.device.did)
                        enabled: !!page.device.did
                        onToggled: LocalChat.setClipboardSync(page.device, checked)
                    }
                }
            }
        }
    }
}
