import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The mine page: the user card (the profile when signed in, the sign-in
// page when not) and the entry to this device's information. The session
// is checked once when the page is shown.
Page {
    id: page
    objectName: "mineTab"
    property int navId
    property var navArgs: ({})
    readonly property userSession userState: User.state
    // Redrawn with the cloud settings too.
    readonly property accountConfig userConfig: UserConfig.state
    readonly property bool logined: userState ? userState.logined : false
    readonly property string showName: { userState; return User.showName() }

    background: Rectangle { color: Theme.bg }
    header: SettingsAppBar {
        objectName: "mineBar"
        title: "我的"
    }

    Component.onCompleted: Qt.callLater(AccountActions.refreshSession) // qmllint disable type

    Flickable {
        anchors.fill: parent
        contentHeight: body.implicitHeight + 32
        clip: true

        ColumnLayout {
            id: body
            x: 16
            y: 12
            width: page.width - 32
            spacing: 12

            Pane {
                objectName: "mineUserCard"
                Layout.fillWidth: true
                padding: 16
                background: Rectangle { radius: 12; color: Theme.cardColorWithElevation }

                Item {
                    width: parent.width
                    implicitHeight: userColumn.implicitHeight + 8

                    Label {
                        objectName: "mineUserId"
                        visible: page.logined
                        text: "@" + (page.userState && page.userState.token ? page.userState.token.userId : "")
                        font.pixelSize: 12
                        font.bold: true
                        color: Theme.onSurfaceVariant
                    }

                    ColumnLayout {
                        id: userColumn
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 4
                        spacing: 8

                        UserAvatar {
                            objectName: "mineAvatar"
                            Layout.alignment: Qt.AlignHCenter
                            size: 64
                        }
                        Label {
                            objectName: "mineName"
                            Layout.alignment: Qt.AlignHCenter
                            text: page.showName
                            font.pixelSize: 16
                            font.bold: true
                            color: Theme.onSurface
                        }
                        Label {
                            objectName: "minePoints"
                            Layout.alignment: Qt.AlignHCenter
                            visible: page.logined
                            text: "传输积分：" + (page.userState && page.userState.account ? page.userState.account.point : 0)
                            font.pixelSize: 13
                            color: Theme.onSurfaceVariant
                        }
                    }
                    MouseArea {
                        objectName: "mineUserTap"
                        anchors.fill: userColumn
                        cursorShape: Qt.PointingHandCursor
                        onClicked: Navigator.pushPage(page.logined ? "UserInfoPage" : "LoginPage")
                    }
                }
            }

            Pane {
                Layout.fillWidth: true
                padding: 0
                background: Rectangle { radius: 12; color: Theme.cardColorWithElevation }
                CardRow {
                    objectName: "mineDeviceInfo"
                    width: parent.width
                    onClicked: Navigator.pushPage("DeviceInfoPage")
                    contentItem: SettingsWrapperWidget {
                        title: "设备信息"
                        subtitle: "设备IP、别名等信息查看和编辑"
                        showArrow: true
                    }
                }
            }
        }
    }
}
