import QtQuick
import QtQuick.Controls
import Qinghedu

// The line under an own message that says how its sending stands, in both
// conversations: a retry button when it failed, dots while it is on its
// way, or a note (such as "已取消", or why the sending failed, beside the
// retry button). Hidden when there is nothing to say.
// Its parts are named `<namePrefix>Retry_<id>`, `<namePrefix>Sending_<id>`
// and `<namePrefix>Canceled_<id>`.
Item {
    id: sendState
    property string namePrefix: "message"
    property string messageId
    property bool canRetry: false
    property bool isSending: false
    property string note: ""
    signal retryClicked()

    visible: canRetry || isSending || note !== ""
    implicitHeight: visible ? 24 : 0

    // The note, then the retry button: a failed message says why beside it.
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Label {
            objectName: sendState.namePrefix + "Canceled_" + sendState.messageId
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, sendState.width - 64)
            visible: sendState.note !== ""
            text: sendState.note
            elide: Text.ElideRight
            font.pixelSize: 12
            color: sendState.canRetry ? Theme.error : Theme.onSurfaceVariant
        }
        CustomIconButton {
            objectName: sendState.namePrefix + "Retry_" + sendState.messageId
            anchors.verticalCenter: parent.verticalCenter
            visible: sendState.canRetry
            iconName: "error"
            iconColor: Theme.error
            tip: sendState.note !== "" ? sendState.note + "，点击重试" : "发送失败，点击重试"
            onClicked: sendState.retryClicked()
        }
    }
    Row {
        objectName: sendState.namePrefix + "Sending_" + sendState.messageId
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        visible: sendState.isSending
        spacing: 3
        Repeater {
            model: 3
            delegate: Rectangle {
                required property int index
                width: 5
                height: 5
                radius: 2.5
                color: Theme.onBackground
                SequentialAnimation on y {
                    running: sendState.isSending
                    loops: Animation.Infinite
                    PauseAnimation { duration: index * 120 }
                    NumberAnimation { from: 0; to: -4; duration: 200 }
                    NumberAnimation { from: -4; to: 0; duration: 200 }
                    PauseAnimation { duration: (2 - index) * 120 }
                }
            }
        }
    }
}
