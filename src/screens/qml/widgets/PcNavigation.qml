import QtQuick
import QtQuick.Layouts
import Qinghedu

// The navigation column at the left edge of the desktop home page: the three
// page tabs and, at the bottom, the settings entry.
Rectangle {
    id: navigation
    objectName: "pcNavigation"
    signal tabSelected(int index)
    readonly property pcUiState uiState: PcUiState.state
    readonly property var tabs: [
        { name: "connections", label: "连接", icon: "link" },
        { name: "fileManager", label: "文件", icon: "file" },
        { name: "clipboard", label: "剪贴板", icon: "copy" }
    ]

    implicitWidth: 64
    Layout.preferredWidth: 64
    color: Theme.background

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 10

        Repeater {
            model: navigation.tabs
            delegate: NavigationBadge {
                required property var modelData
                required property int index
                objectName: "navTab_" + modelData.name
                Layout.alignment: Qt.AlignHCenter
                iconName: modelData.icon
                label: modelData.label
                highlighted: navigation.uiState && navigation.uiState.currentTab === modelData.name
                onClicked: navigation.tabSelected(index)
            }
        }

        Item { Layout.fillHeight: true }

        NavigationBadge {
            objectName: "navSettings"
            Layout.alignment: Qt.AlignHCenter
            iconName: "settings"
            onClicked: Navigator.pushPage("SettingsTab")
        }
    }
}
