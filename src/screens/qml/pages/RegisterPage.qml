import QtQuick
import QtQuick.Controls
import Qinghedu

// Creates an account with a code sent by SMS and signs in at once.
Page {
    id: page
    objectName: "registerPage"
    property int navId
    property var navArgs: ({})

    background: Rectangle { color: Theme.bg }
    header: SettingsAppBar {
        objectName: "registerPageBar"
        title: "注册"
    }

    SmsCodeFormView {
        anchors.fill: parent
        navId: page.navId
        reset: false
    }
}
