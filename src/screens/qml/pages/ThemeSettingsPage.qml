import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The general settings: brightness, colour mode, interface language, the
// window's behaviour on the desktop and the animation switch.
Page {
    id: page
    objectName: "themeSettingsPage"
    property int navId
    property var navArgs: ({})

    readonly property settingsState settings: Settings.state
    // The locale's tag by its name in the settings.
    readonly property var localeTags: ({ en: "en", zhHk: "zh-HK", zhTw: "zh-TW" })

    background: Rectangle { color: Theme.bg }
    header: SettingsAppBar {
        objectName: "themeSettingsBar"
        title: "主题设置"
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
                objectName: "themeSection"
                title: qsTranslate("settingsTab.general", "通用")
                Layout.bottomMargin: 15

                SettingsEntry {
                    label: "亮度"
                    CustomDropdownButton {
                        objectName: "themeBrightness"
                        width: parent.width
                        value: page.settings.theme
                        items: [
                            { value: "system", text: qsTranslate("settingsTab.general.brightnessOptions", "跟随系统") },
                            { value: "light", text: qsTranslate("settingsTab.general.brightnessOptions", "亮色") },
                            { value: "dark", text: qsTranslate("settingsTab.general.brightnessOptions", "暗色") }
                        ]
                        onChosen: (value) => { if (value) SettingsActions.setTheme(value) }
                    }
                }
                SettingsEntry {
                    visible: SettingsActions.systemColorsAvailable
                    label: qsTranslate("settingsTab.general", "颜色")
                    CustomDropdownButton {
                        objectName: "themeColor"
                        width: parent.width
                        value: page.settings.colorMode
                        items: [
                            { value: "system", text: qsTranslate("settingsTab.general.colorOptions", "跟随系统") }
                        ]
                        onChosen: (value) => { if (value) SettingsActions.setColorMode(value) }
                    }
                }
                SettingsEntry {
                    label: qsTranslate("settingsTab.general", "语言")
                    Button {
                        objectName: "themeLanguage"
                        width: parent.width
                        topPadding: 5
                        bottomPadding: 5
                        font.pixelSize: 16
                        background: Rectangle { radius: Theme.radius; color: Theme.fillColor }
                        contentItem: Label {
                            objectName: "themeLanguageText"
                            text: page.settings.locale
                                  ? Translations.localeNameOf(page.localeTags[page.settings.locale])
                                  : qsTranslate("settingsTab.general.languageOptions", "跟随系统")
                            font: parent.font // qmllint disable type
                            color: Theme.onSurface
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                        }
                        onClicked: Navigator.pushPage("LanguagePage")
                    }
                }
                BooleanEntry {
                    objectName: "themeSaveWindowPlacement"
                    label: qsTranslate("settingsTab.general", "关闭时：保存窗口位置")
                    value: page.settings.saveWindowPlacement
                    onToggled: (on) => SettingsActions.setFlag("saveWindowPlacement", on)
                }
                BooleanEntry {
                    objectName: "themeMinimizeToTray"
                    label: qsTranslate("settingsTab.general", "关闭时：最小化到系统托盘")
                    value: page.settings.minimizeToTray
                    onToggled: (on) => SettingsActions.setFlag("minimizeToTray", on)
                }
                BooleanEntry {
                    objectName: "themeLaunchAtStartup"
                    label: qsTranslate("settingsTab.general", "登录系统后自动启动程序")
                    value: page.settings.launchAtStartup
                    onToggled: (on) => SettingsActions.setLaunchAtStartup(on)
                }
                // Takes no space while start at login is off; fades in when it
                // turns on and goes at once when it turns off.
                BooleanEntry {
                    objectName: "themeStartHidden"
                    visible: page.settings.launchAtStartup
                    label: qsTranslate("settingsTab.general", "静默自启：只启动托盘服务")
                    value: page.settings.autoStartLaunchMinimized
                    onToggled: (on) => SettingsActions.setFlag("autoStartLaunchMinimized", on)
                    opacity: visible ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 500 } }
                }
                BooleanEntry {
                    objectName: "themeAnimations"
                    label: qsTranslate("settingsTab.general", "动画效果")
                    value: page.settings.enableAnimations
                    onToggled: (on) => SettingsActions.setFlag("enableAnimations", on)
                }
            }
        }
    }
}
