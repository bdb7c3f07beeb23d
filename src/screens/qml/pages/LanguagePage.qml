import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The interface language: follow the system, or one of the three locales,
// each named in its own language. A choice is stored and applied at once;
// the page stays open in the new language.
Page {
    id: page
    objectName: "languagePage"
    property int navId
    property var navArgs: ({})

    readonly property settingsState settings: Settings.state
    readonly property string selected: settings.locale || ""
    // Locale names as the settings store them, with their language tags.
    readonly property var choices: [
        { locale: "", tag: "" },
        { locale: "en", tag: "en" },
        { locale: "zhHk", tag: "zh-HK" },
        { locale: "zhTw", tag: "zh-TW" }
    ]

    background: Rectangle { color: Theme.bg }
    header: SettingsAppBar {
        objectName: "languageBar"
        title: qsTranslate("settingsTab.general", "语言")
    }

    ResponsiveListView {
        anchors.fill: parent
        Repeater {
            model: page.choices
            delegate: ItemDelegate {
                id: row
                required property var modelData
                readonly property bool isSelected: modelData.locale === page.selected
                objectName: "languageRow_" + (modelData.locale || "system")
                implicitHeight: 56
                contentItem: RowLayout {
                    spacing: 10
                    Label {
                        objectName: row.objectName + "Name"
                        text: row.modelData.tag ? Translations.localeNameOf(row.modelData.tag)
                                                : qsTranslate("settingsTab.general.languageOptions", "跟随系统")
                        color: Theme.onBg
                        font.pixelSize: 16
                    }
                    AppIcon {
                        objectName: row.objectName + "Check"
                        visible: row.isSelected
                        name: "checkCircle"
                        color: "green"
                    }
                    Item { Layout.fillWidth: true }
                }
                onClicked: SettingsActions.setLocale(modelData.locale)
            }
        }
    }
}
