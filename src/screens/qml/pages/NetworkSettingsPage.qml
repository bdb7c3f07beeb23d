import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The LAN server's buttons and the three network settings: port, encryption
// and multicast group. Port and encryption are stored at once and reach the
// running server when it restarts; the page says so.
Page {
    id: page
    objectName: "networkSettingsPage"
    property int navId
    property var navArgs: ({})

    readonly property settingsState settings: Settings.state
    readonly property serverStatus server: Server.state
    readonly property bool running: server.running

    // The texts of the two fields: filled once from the settings, then
    // changed by typing (and the port by a restart).
    property string portText: String(settings.port)
    property string groupText: settings.multicastGroup
    Component.onCompleted: {
        portText = portText
        groupText = groupText
    }

    background: Rectangle { color: Theme.bg }
    header: SettingsAppBar {
        objectName: "networkSettingsBar"
        title: "网络设置"
    }

    Connections {
        target: ServerControls
        function onPortApplied(port) { page.portText = String(port) }
    }

    // A hint that cross-fades in and out over 200 ms.
    component Hint: Label {
        property bool shown
        Layout.fillWidth: true
        Layout.bottomMargin: 15
        wrapMode: Text.Wrap
        opacity: shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }

    component ServerButton: ToolButton {
        property string iconName
        Layout.fillWidth: true
        Layout.fillHeight: true
        ToolTip.visible: hovered
        ToolTip.delay: 500
        contentItem: Item {
            AppIcon {
                anchors.centerIn: parent
                name: parent.parent.iconName // qmllint disable type
                color: Theme.onSurface
                opacity: parent.parent.enabled ? 1 : Theme.disabledOpacity - 0.4
            }
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: body.implicitHeight + 24
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: body
            x: 12
            y: 12
            width: page.width - 24
            spacing: 0

            SettingsSection {
                objectName: "networkSection"
                title: qsTranslate("settingsTab.network", "网络")

                Hint {
                    objectName: "networkRestartHint"
                    shown: page.running && (page.server.port !== page.settings.port
                                            || page.server.https !== page.settings.https)
                    text: qsTranslate("settingsTab.network", "重启服务器生效！")
                    color: "orange"
                }

                SettingsEntry {
                    objectName: "networkServer"
                    label: qsTranslate("settingsTab.network", "服务器")
                           + (page.running ? "" : " (" + qsTranslate("general", "离线") + ")")
                    Rectangle {
                        width: parent.width
                        height: 50
                        radius: Theme.radius
                        color: Theme.fillColor
                        RowLayout {
                            anchors.fill: parent
                            spacing: 0
                            ServerButton {
                                objectName: "networkStart"
                                visible: !page.running
                                iconName: "play"
                                ToolTip.text: qsTranslate("general", "开始")
                                onClicked: ServerControls.start()
                            }
                            ServerButton {
                                objectName: "networkRestart"
                                visible: page.running
                                iconName: "refresh"
                                ToolTip.text: qsTranslate("general", "重启")
                                onClicked: ServerControls.restart()
                            }
                            ServerButton {
                                objectName: "networkStop"
                                enabled: page.running
                                iconName: "stop"
                                ToolTip.text: "停止"
                                onClicked: ServerControls.stop()
                            }
                        }
                    }
                }

                SettingsEntry {
                    label: qsTranslate("settingsTab.network", "端口")
                    TextFieldTv {
                        objectName: "networkPort"
                        label: qsTranslate("settingsTab.network", "端口")
                        text: page.portText
                        onEdited: (text) => {
                            page.portText = text
                            SettingsActions.setPortText(text)
                        }
                    }
                }

                BooleanEntry {
                    objectName: "networkHttps"
                    label: qsTranslate("settingsTab.network", "加密")
                    value: page.settings.https
                    onToggled: (on) => {
                        const wasOn = value
                        if (SettingsActions.setFlag("https", on) && wasOn && !on)
                            Navigator.openDialog("EncryptionDisabledNotice")
                    }
                }

                SettingsEntry {
                    label: qsTranslate("settingsTab.network", "多播")
                    TextFieldTv {
                        objectName: "networkMulticast"
                        label: qsTranslate("settingsTab.network", "多播")
                        text: page.groupText
                        onEdited: (text) => {
                            page.groupText = text
                            SettingsActions.setMulticastGroup(text)
                        }
                    }
                }

                Hint {
                    objectName: "networkPortHint"
                    shown: page.settings.port !== 53317
                    color: "grey"
                    text: qsTranslate("settingsTab.network",
                                      "由于正在使用自定义端口，你可能不会被其他设备检测到。（默认端口：53317）")
                }
                Hint {
                    objectName: "networkGroupHint"
                    shown: page.settings.multicastGroup !== "224.0.0.167"
                    color: "grey"
                    text: qsTranslate("settingsTab.network",
                                      "由于正在使用自定义多播地址，你可能不会被其他设备检测到。（默认地址：224.0.0.167）")
                }
            }
        }
    }
}
