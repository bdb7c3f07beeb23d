import QtQuick
import QtQuick.Controls
import Qinghedu

// A button of the receive screens: an optional icon before its text, either
// filled with `fillColor` or drawn as a text button.
Button {
    id: control
    property string iconName: ""
    property bool filled: false
    property color fillColor: Theme.primary
    readonly property color contentColor: filled ? (fillColor === Theme.error ? Theme.onError : Theme.onPrimary)
                                                 : Theme.primary

    padding: 12
    leftPadding: 18
    rightPadding: 18
    opacity: enabled ? 1 : 0.4

    contentItem: Row {
        spacing: 6
        AppIcon {
            visible: control.iconName !== ""
            name: control.iconName
            color: control.contentColor
            size: 18
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            text: control.text
            color: control.contentColor
            font.pixelSize: 15
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Rectangle {
        implicitHeight: 40
        radius: height / 2
        color: control.filled ? control.fillColor
                              : (control.hovered ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                                                 : "transparent")
    }
}
