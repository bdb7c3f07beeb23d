import QtQuick
import QtQuick.Controls
import Qinghedu

// A flat or raised button with a leading icon.
Button {
    id: button
    property string iconName
    property color contentColor: raised ? Theme.onPrimary : Theme.primary
    property bool raised: false
    hoverEnabled: true
    leftPadding: 14
    rightPadding: 16
    contentItem: Row {
        spacing: 6
        AppIcon {
            visible: button.iconName !== ""
            anchors.verticalCenter: parent.verticalCenter
            name: button.iconName
            color: button.contentColor
            size: 18
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            color: button.contentColor
            font.pixelSize: 14
        }
    }
    background: Rectangle {
        implicitHeight: 36
        radius: 18
        color: button.raised ? Theme.primary
                             : (button.hovered ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08) : "transparent")
        opacity: button.enabled ? 1 : Theme.disabledOpacity
    }
}
