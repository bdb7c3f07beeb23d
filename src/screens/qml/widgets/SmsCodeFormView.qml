import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The layout the registration and password-reset pages share: mobile
// number, SMS code with its link and countdown, password with its eye, the
// page's button and the help for a code that does not arrive.
Flickable {
    id: view
    // The page's navigator id; on: the password reset.
    property int navId
    property bool reset: false
    readonly property string prefix: reset ? "reset" : "register"

    contentHeight: body.implicitHeight + 48
    clip: true

    SmsCodeForm {
        id: form
        reset: view.reset
        navId: view.navId
    }

    ColumnLayout {
        id: body
        x: 24
        y: 16
        width: Math.min(view.width - 48, 480)
        spacing: 16

        AccountGreeting { visible: !view.reset }
        AccountField {
            id: mobile
            objectName: view.prefix + "Mobile"
            Layout.fillWidth: true
            label: "手机号"
            placeholder: "请输入手机号"
            inputMethodHints: Qt.ImhDigitsOnly
            Component.onCompleted: field.forceActiveFocus()
        }
        AccountField {
            id: code
            objectName: view.prefix + "Code"
            Layout.fillWidth: true
            label: "验证码"
            placeholder: "请输入验证码"
            inputMethodHints: Qt.ImhDigitsOnly
            trailing: Component {
                Label {
                    objectName: view.prefix + "CodeLink"
                    width: 120
                    horizontalAlignment: Text.AlignRight
                    text: form.linkText
                    color: Theme.primary
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: form.requestCode(mobile.text)
                    }
                }
            }
        }
        AccountField {
            id: password
            objectName: view.prefix + "Password"
            property bool hidden: true
            Layout.fillWidth: true
            label: view.reset ? "新密码" : "密码"
            placeholder: view.reset ? "请输入新密码" : "请输入密码"
            echoMode: hidden ? TextInput.Password : TextInput.Normal
            onAccepted: submit.clicked()
            trailing: Component {
                AppIcon {
                    objectName: view.prefix + "PasswordEye"
                    name: password.hidden ? "eye" : "eyeOutline"
                    size: 22
                    color: Theme.onSurfaceVariant
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: password.hidden = !password.hidden
                    }
                }
            }
        }
        Button {
            id: submit
            objectName: view.prefix + "Submit"
            implicitHeight: 40
            Layout.fillWidth: true
            Layout.topMargin: 8
            text: view.reset ? "请求重置" : "注册"
            highlighted: true
            palette.button: Theme.primary
            palette.buttonText: Theme.onPrimary
            onClicked: form.submit(mobile.text, code.text, password.text)
        }
        // Only where the build names a support group to turn to.
        Button {
            objectName: view.prefix + "NoCode"
            Layout.alignment: Qt.AlignRight
            visible: AccountActions.supportGroup !== ""
            text: "收不到验证码？"
            flat: true
            palette.buttonText: Theme.primary
            onClicked: Navigator.openDialog("CantReceiveCodeDialog")
        }
    }
}
