import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The edition and version, and the entries to the legal texts, the about
// page, the update check, the change log and the application logs.
Page {
    id: page
    objectName: "aboutSettingsPage"
    property int navId
    property var navArgs: ({})

    background: Rectangle { color: Theme.bg }
    header: TextPageHeader {
        title: "关于"
        backName: "aboutSettingsBack"
        ToolButton {
            objectName: "aboutSettingsAppLogs"
            contentItem: Label { text: "应用日志"; color: Theme.primary }
            onClicked: Navigator.pushPage("AppLogsPage")
        }
    }

    // A tappable settings icon row: the label, the icon in the secondary
    // colour and the arrow.
    component IconRow: ItemDelegate {
        id: row
        property string iconName
        Layout.fillWidth: true
        padding: 0
        implicitHeight: contentItem.implicitHeight
        hoverEnabled: true
        contentItem: SettingsIconWidget { title: row.text; iconName: row.iconName }
        // The card shows through; hover and press tint it.
        background: Rectangle {
            radius: 12
            color: row.down || row.hovered ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, row.down ? 0.12 : 0.08)
                                           : "transparent"
        }
    }

    ResponsiveListView {
        anchors.fill: parent
        maxWidth: 550

        Item {
            implicitHeight: logo.implicitHeight
            CorvaneLogo { id: logo; anchors.horizontalCenter: parent.horizontalCenter }
        }
        Label {
            text: "正式版"
            font.weight: Font.Bold
            horizontalAlignment: Text.AlignHCenter
            color: Theme.onBg
        }
        Label {
            objectName: "aboutSettingsVersion"
            visible: About.version !== ""
            text: "Version: " + About.version
            horizontalAlignment: Text.AlignHCenter
            color: Theme.onBg
        }
        Label {
            objectName: "aboutSettingsMakerLine"
            text: "© " + About.currentYear() + " " + About.makerName
            horizontalAlignment: Text.AlignHCenter
            color: Theme.onBg
        }
        Item { implicitHeight: 15 }
        Pane {
            padding: 0
            background: Rectangle { color: Theme.cardColorWithElevation; radius: 12 }
            ColumnLayout {
                width: parent.width
                spacing: 0
                IconRow {
                    objectName: "aboutSettingsPrivacy"
                    text: "隐私政策"
                    iconName: "privacyTip"
                    onClicked: Navigator.pushPage("UserPrivacy")
                }
                IconRow {
                    objectName: "aboutSettingsAgreement"
                    text: "用户协议"
                    iconName: "privacyTip"
                    onClicked: Navigator.pushPage("UserAgreementPage")
                }
                IconRow {
                    objectName: "aboutSettingsAbout"
                    text: "关于青禾渡"
                    iconName: "infoOutline"
                    onClicked: Navigator.pushPage("AboutPage")
                }
                IconRow {
                    objectName: "aboutSettingsCheckUpdate"
                    text: "检测更新"
                    iconName: "check"
                    onClicked: About.checkForUpdates()
                }
                IconRow {
                    objectName: "aboutSettingsChangelog"
                    visible: About.hasWebPage("changelog")
                    text: "更新日志"
                    iconName: "history"
                    onClicked: About.openWebPage("changelog")
                }
            }
        }
    }
}
