import QtQuick
import QtQuick.Controls
import Qinghedu

// The wide-area settings: the storage configuration cloud files travel
// through and the automatic download of received files, both kept in the
// cloud.
Page {
    id: page
    objectName: "fileHelperSettingsPage"
    property int navId
    property var navArgs: ({})
    readonly property accountConfig userConfig: UserConfig.state

    background: Rectangle { color: Theme.bg }
    header: SettingsAppBar {
        objectName: "fileHelperSettingsBar"
        title: "广域网设置"
    }

    FileHelperSettingsModel { id: settings }
    // The first read waits for the page's first frame.
    Component.onCompleted: Qt.callLater(settings.fetchConfig) // qmllint disable type

    ResponsiveListView {
        anchors.fill: parent

        SettingsSection {
            title: "存储访问设置"
            bottomPadding: 15

            SettingsEntry {
                label: "存储访问设置"
                Button {
                    objectName: "fileHelperStorageEntry"
                    width: parent.width
                    height: 50
                    text: settings.storageName
                    contentItem: Label {
                        text: parent.text // qmllint disable type
                        color: Theme.onSurface
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                    background: Rectangle {
                        radius: Theme.radius
                        color: parent.down ? Qt.darker(Theme.fillColor, 1.1) : Theme.fillColor // qmllint disable type
                    }
                    onClicked: Navigator.pushPage("StorageAccessManagerPage",
                                                       { onSwitched: () => settings.fetchConfig() })
                }
            }
            BooleanEntry {
                objectName: "fileHelperAutoDownload"
                label: "自动下载"
                value: !!page.userConfig.enableAutoDownload
                onToggled: (on) => settings.setAutoDownload(on)
            }
        }
    }
}
