import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu.State
import Qinghedu

// The edition and version, and the entries to the legal texts, the about
// page, the update check, the change log and the application logs.
Page {
    id: page
    objectName: "aboutSettingsPage"
    property int navId
    property var navArgs: ({})
    readonly property var navigator: Providers.watch("navigatorProvider")

    background: Rectangle { color: Theme.bg }
    header: TextPageHeader {
        title: "关于"
        backName: "aboutSettingsBack"
        ToolButton {
            objectName: "aboutSettingsAppLogs"
            contentItem: Label { text: "应用日志"; color: Theme.primary }
            onClicked: page.navigator.pushPage("AppLogsPage")
        }
    }

    // A navigation row: the icon in the secondary colour, the label and an arrow.
    component IconRow: ItemDelegate {
        id: row
        property string iconName
        Layout.fillWidth: true
        contentItem: RowLayout {
            spacing: 12
            AppIcon { name: row.iconName; color: Theme.secondary; size: 22 }
            Label { Layout.fillWidth: true; text: row.text; color: Theme.onSurface }
            Label { text: "›"; font.pixelSize: 20; color: Theme.onSurfaceVariant }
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
        Rectangle {
            implicitHeight: rows.implicitHeight
            radius: Theme.radius
            color: Theme.cardColorWithElevation
            ColumnLayout {
                id: rows
                width: parent.width
                spacing: 0
                IconRow {
                    objectName: "aboutSettingsPrivacy"
                    text: "隐私政策"
                    iconName: "privacyTip"
                    onClicked: page.navigator.pushPage("UserPrivacy")
                }
                IconRow {
                    objectName: "aboutSettingsAgreement"
                    text: "用户协议"
                    iconName: "privacyTip"
                    onClicked: page.navigator.pushPage("UserAgreementPage")
                }
                IconRow {
                    objectName: "aboutSettingsAbout"
                    text: "关于青禾渡"
                    iconName: "infoOutline"
                    onClicked: page.navigator.pushPage("AboutPage")
                }
                IconRow {
                    objectName: "aboutSettingsCheckUpdate"
                    text: "检测更新"
                    iconName: "check"
                    onClicked: About.checkForUpdates()
                }
                IconRow {
                    objectName: "aboutSettingsChangelog"
                    text: "更新日志"
                    iconName: "history"
                    onClicked: About.openWebPage("changelog")
                }
            }
        }
    }
}
