import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// Signs in to the cloud account with a mobile number and a password; leads
// on to the password reset and the registration. Closes itself after a
// successful sign-in.
Page {
    id: page
    objectName: "loginPage"
    property int navId
    property var navArgs: ({})

    background: Rectangle { color: Theme.bg }
    header: SettingsAppBar {
        objectName: "loginBar"
        title: "登录"
    }

    Flickable {
        anchors.fill: parent
        contentHeight: body.implicitHeight + 48
        clip: true

        ColumnLayout {
            id: body
            x: 24
            y: 16
            width: Math.min(page.width - 48, 480)
            spacing: 16

            AccountGreeting {}
            AccountField {
                id: mobile
                objectName: "loginMobile"
                Layout.fillWidth: true
                label: "手机号"
                placeholder: "请输入手机号"
                inputMethodHints: Qt.ImhDigitsOnly
                Component.onCompleted: field.forceActiveFocus()
                onAccepted: password.field.forceActiveFocus()
            }
            AccountField {
                id: password
                objectName: "loginPassword"
                Layout.fillWidth: true
                label: "密码"
                placeholder: "请输入密码"
                echoMode: TextInput.Password
                onAccepted: submit.clicked()
            }
            Button {
                id: submit
                objectName: "loginSubmit"
                implicitHeight: 40
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: "登录"
                highlighted: true
                palette.button: Theme.primary
                palette.buttonText: Theme.onPrimary
                onClicked: AccountActions.login(page.navId, mobile.text, password.text)
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 16
                Button {
                    objectName: "loginForgotPassword"
                    text: "忘记密码?"
                    flat: true
                    palette.buttonText: Theme.primary
                    onClicked: Navigator.pushPage("ForgetPasswordPage")
                }
                Button {
                    objectName: "loginRegister"
                    text: "注册账号"
                    flat: true
                    palette.buttonText: Theme.primary
                    onClicked: Navigator.pushPage("RegisterPage")
                }
            }
        }
    }
}
