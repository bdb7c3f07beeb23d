import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Dialogs
import Qinghedu

// The signed-in profile: user id, nickname and avatar, sign-out and account
// deletion. Empty once the session has ended.
Page {
    id: page
    objectName: "userInfoPage"
    property int navId
    property var navArgs: ({})
    readonly property userSession userState: User.state
    readonly property bool logined: userState ? userState.logined : false
    readonly property string nickname: logined && userState.account ? userState.account.nickname : ""

    background: Rectangle { color: Theme.bg }
    // Once the session has ended only the back control is left, so the
    // empty page can still be left.
    header: SettingsAppBar {
        objectName: "userInfoBar"
        title: page.logined ? "用户基本信息" : ""
    }

    FileDialog {
        id: avatarDialog
        objectName: "avatarFileDialog"
        fileMode: FileDialog.OpenFile
        nameFilters: ["头像图片 (*.jpg *.png *.jpeg)"]
        onAccepted: AccountActions.changeAvatar(selectedFile)
    }

    Flickable {
        anchors.fill: parent
        visible: page.logined
        contentHeight: body.implicitHeight + 32
        clip: true

        ColumnLayout {
            id: body
            x: 16
            y: 12
            width: page.width - 32
            spacing: 12

            Pane {
                Layout.fillWidth: true
                padding: 0
                background: Rectangle { radius: 12; color: Theme.cardColorWithElevation }

                ColumnLayout {
                    width: parent.width
                    spacing: 0

                    SettingsWrapperWidget {
                        objectName: "userInfoId"
                        Layout.fillWidth: true
                        title: "用户ID"
                        Label {
                            objectName: "userInfoIdValue"
                            anchors.fill: parent
                            horizontalAlignment: Text.AlignRight
                            verticalAlignment: Text.AlignVCenter
                            text: "@" + (page.userState && page.userState.token ? page.userState.token.userId : "")
                            font.bold: true
                            color: Theme.onSurface
                        }
                    }
                    CardRow {
                        objectName: "userInfoNickname"
                        onClicked: Navigator.pushPage("ChangeNickNamePage", { nickname: page.nickname })
                        contentItem: SettingsWrapperWidget {
                            title: "昵称"
                            subtitle: page.nickname
                            showArrow: true
                        }
                    }
                    CardRow {
                        objectName: "userInfoAvatar"
                        onClicked: avatarDialog.open()
                        contentItem: SettingsWrapperWidget {
                            title: "头像"
                            UserAvatar {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                size: 32
                            }
                        }
                    }
                }
            }

            Button {
                objectName: "userInfoSignOut"
                implicitHeight: 40
                Layout.fillWidth: true
                Layout.topMargin: 12
                text: "退出登录"
                palette.button: Theme.error
                palette.buttonText: Theme.onError
                onClicked: AccountActions.signOut()
            }
            Button {
                objectName: "userInfoDelete"
                implicitHeight: 40
                Layout.fillWidth: true
                text: "注销账户"
                onClicked: Navigator.openDialog("DeleteUserDialog")
            }
        }
    }
}
