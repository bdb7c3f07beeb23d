import QtQuick
import Qinghedu

// The sender's picture, drawn by its device type: a phone for "mobile", a
// screen for every other kind.
Item {
    id: icon
    property string deviceType: "unknown"
    readonly property bool phone: deviceType === "mobile"
    implicitWidth: 64
    implicitHeight: 64

    Rectangle {
        visible: icon.phone
        anchors.centerIn: parent
        width: icon.width * 0.5
        height: icon.height * 0.9
        radius: width * 0.18
        color: "transparent"
        border.color: Theme.onBg
        border.width: 4
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            width: parent.width * 0.3
            height: 4
            radius: 2
            color: Theme.onBg
        }
    }

    Item {
        visible: !icon.phone
        anchors.fill: parent
        Rectangle {
            id: screen
            anchors.horizontalCenter: parent.horizontalCenter
            y: icon.height * 0.1
            width: icon.width * 0.9
            height: icon.height * 0.6
            radius: 5
            color: "transparent"
            border.color: Theme.onBg
            border.width: 4
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: screen.bottom
            width: 6
            height: icon.height * 0.12
            color: Theme.onBg
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: icon.height * 0.82
            width: icon.width * 0.45
            height: 4
            radius: 2
            color: Theme.onBg
        }
    }
}
