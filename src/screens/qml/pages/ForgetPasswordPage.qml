import QtQuick
import QtQuick.Controls
import Qinghedu

// Sets a new password with a code sent by SMS, then returns to the sign-in page.
Page {
    id: page
    objectName: "forgetPasswordPage"
    property int navId
    property var navArgs: ({})

    background: Rectangle { color: Theme.bg }
    header: SettingsAppBar {
        objectName: "forgetPasswordPageBar"
        title: "忘记密码"
    }

    SmsCodeFormView {
        anchors.fill: parent
        navId: page.navId
        reset: true
    }
}
