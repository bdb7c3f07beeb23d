import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Qinghedu

// The settings screen: the everyday switches in one section and the rows
// leading to the network, theme and about pages. Every control shows the
// last published settings.
Page {
    id: page
    objectName: "settingsTab"
    property int navId
    property var navArgs: ({})

    readonly property settingsState settings: Settings.state
    // Whether a newer release is known.
    readonly property bool hasUpdate: AppUpdate.available

    background: Rectangle { color: Theme.bg }
    header: SettingsAppBar {
        objectName: "settingsTabBar"
        title: "设置"
    }

    FolderDialog {
        id: folderDialog
        objectName: "settingsFolderDialog"
        onAccepted: SettingsActions.setDestination(DesktopFiles.localPath(selectedFolder))
    }

    // A row of the card under the section: a tap area with a ripple.
    component NavigationRow: ItemDelegate {
        Layout.fillWidth: true
        padding: 0
        implicitHeight: contentItem.implicitHeight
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
                objectName: "settingsGeneralSection"
                title: "常用设置"
                Layout.bottomMargin: 15

                BooleanEntry {
                    objectName: "settingsQuickSave"
                    label: qsTranslate("settingsTab.receive", "快速接收")
                    value: page.settings.quickSave
                    onToggled: (on) => SettingsActions.setFlag("quickSave", on)
                }
                SettingsEntry {
                    label: qsTranslate("settingsTab.receive", "保存目录")
                    Button {
                        objectName: "settingsDestination"
                        width: parent.width
                        topPadding: 5
                        bottomPadding: 5
                        font.pixelSize: 16
                        palette.buttonText: Theme.onSurface
                        background: Rectangle { radius: Theme.radius; color: Theme.fillColor }
                        contentItem: Label {
                            text: page.settings.destination || qsTranslate("settingsTab.receive", "(下载)")
                            font: parent.font // qmllint disable type
                            color: Theme.onSurface
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideMiddle
                        }
                        onClicked: {
                            if (page.settings.destination)
                                SettingsActions.setDestination("")
                            else {
                                folderDialog.currentFolder = SettingsActions.receiveFolder()
                                folderDialog.open()
                            }
                        }
                    }
                }
                BooleanEntry {
                    objectName: "settingsContextMenus"
                    label: "开启系统菜单"
                    value: page.settings.openSystemContextMenus
                    onToggled: (on) => SettingsActions.setSystemContextMenusOpen(on)
                }
                BooleanEntry {
                    objectName: "settingsMinimizeToTray"
                    label: qsTranslate("settingsTab.general", "关闭时：最小化到系统托盘")
                    value: page.settings.minimizeToTray
                    onToggled: (on) => SettingsActions.setFlag("minimizeToTray", on)
                }
                BooleanEntry {
                    objectName: "settingsAutoSyncClipboard"
                    label: "允许自动同步剪贴板"
                    value: page.settings.autoSyncClipboard
                    onToggled: (on) => SettingsActions.setFlag("autoSyncClipboard", on)
                }
            }

            Pane {
                Layout.fillWidth: true
                padding: 0
                background: Rectangle { color: Theme.cardColorWithElevation; radius: 12 }
                ColumnLayout {
                    width: parent.width
                    spacing: 0
                    NavigationRow {
                        objectName: "settingsNetworkRow"
                        contentItem: SettingsIconWidget {
                            title: "网络设置"
                            iconName: "wifi"
                        }
                        onClicked: SettingsActions.openNetworkSettings()
                    }
                    NavigationRow {
                        objectName: "settingsThemeRow"
                        contentItem: SettingsIconWidget {
                            title: "主题设置"
                            iconName: "rainbow"
                        }
                        onClicked: Navigator.pushPage("ThemeSettingsPage")
                    }
                    NavigationRow {
                        objectName: "settingsAboutRow"
                        contentItem: SettingsWrapperWidget {
                            objectName: "settingsAbout"
                            title: "关于"
                            subtitle: page.hasUpdate ? "有新版本" : ""
                            subtitleColor: "red"
                            showArrow: true
                            AppIcon {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                name: "infoOutline"
                                color: Theme.secondary
                            }
                        }
                        onClicked: Navigator.pushPage("AboutSettingsPage")
                    }
                }
            }
        }
    }
}
