import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The header of the connections list: the user, the connection actions and
// the outbox count. The connections tab gives it its "+" menu entries and
// reacts to its three signals.
Rectangle {
    id: header
    objectName: "pcHomeHeader"

    // The entries of the "+" menu ({id, text}), in order.
    property var mainMenus: []
    signal refreshRequested()
    signal qrRequested()
    signal menuChosen(string id)
    readonly property userSession userState: User.state
    readonly property bool logined: { userState; return User.isLogined() }
    readonly property int outboxCount: Outbox.count

    readonly property string showName: {
        if (!logined)
            return "未登录，点我登录"
        const nickname = userState.account ? userState.account.nickname : ""
        return nickname ? nickname : "昵称未设置，点我设置"
    }

    // The icon of a "+" menu entry, by its id.
    function menuIcon(id) {
        switch (id) {
        case "manualConnect": return "edit"
        case "troubleshoot": return "help"
        case "usage": return "document"
        case "downloads": return "download"
        default: return "add"
        }
    }

    implicitHeight: 84
    color: Theme.background

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 10

        // The avatar opens the mine page, signed in or not.
        UserAvatar {
            id: avatar
            objectName: "headerAvatar"
            Layout.preferredWidth: 64
            Layout.preferredHeight: 64
            size: 64
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: Navigator.pushPage("MineTab")
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 4

            Label {
                objectName: "headerName"
                Layout.fillWidth: true
                text: header.showName
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                font.bold: true
                color: Theme.onBackground
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: Navigator.pushPage(header.logined ? "MineTab" : "LoginPage")
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 2

                CustomIconButton {
                    objectName: "headerRefresh"
                    iconName: "refresh"
                    tip: "刷新连接状态"
                    onClicked: header.refreshRequested()
                }
                CustomIconButton {
                    objectName: "headerQr"
                    iconName: "qr"
                    tip: "局域网扫码连接"
                    onClicked: header.qrRequested()
                }
                CustomIconButton {
                    id: addButton
                    objectName: "headerAdd"
                    iconName: "add"
                    onClicked: {
                        menuLoader.active = true
                        menuLoader.item.popup(addButton, 0, addButton.height) // qmllint disable type
                    }

                    // Made the first time it opens, then kept.
                    Loader {
                        id: menuLoader
                        active: false
                        source: PCHome.viewUrl("widgets/EntryMenu")
                        onLoaded: {
                            item.name = "headerMenu" // qmllint disable type
                            item.iconOf = header.menuIcon // qmllint disable type
                            item.entries = Qt.binding(() => header.mainMenus) // qmllint disable type
                            item.chosen.connect(header.menuChosen) // qmllint disable type
                        }
                    }
                }

                Item { Layout.fillWidth: true }

                // The outbox: its count opens the outbox page.
                AbstractButton {
                    objectName: "headerOutbox"
                    implicitWidth: outboxRow.implicitWidth + 12
                    implicitHeight: 32
                    hoverEnabled: true
                    onClicked: Navigator.pushPage("SelectedFilesPage")
                    background: Rectangle {
                        radius: Theme.radius
                        color: parent.hovered ? Theme.surfaceVariant : "transparent" // qmllint disable type
                    }
                    contentItem: Row {
                        id: outboxRow
                        spacing: 4
                        leftPadding: 6
                        AppIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "inbox"
                            size: 20
                            color: Theme.primary
                        }
                        Label {
                            objectName: "headerOutboxCount"
                            anchors.verticalCenter: parent.verticalCenter
                            text: header.outboxCount
                            color: Theme.primary
                            font.bold: true
                        }
                    }
                }
            }
        }
    }
}
