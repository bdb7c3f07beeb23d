import QtQuick
import QtQuick.Controls
import Qinghedu

// A round badge of the navigation column: an icon and an optional label, on
// the primary colour when highlighted and the secondary colour otherwise.
AbstractButton {
    id: badge
    property string iconName
    property string label
    property bool highlighted: false
    readonly property color foreground: highlighted ? Theme.onPrimary : Theme.onSecondary

    implicitWidth: 52
    implicitHeight: 52
    hoverEnabled: true
    background: Rectangle {
        radius: width / 2
        color: badge.highlighted ? Theme.primary : Theme.secondary
        opacity: badge.hovered && !badge.highlighted ? 0.85 : 1
    }
    contentItem: Column {
        spacing: 0
        topPadding: badge.label === "" ? 14 : 7
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: badge.iconName
            color: badge.foreground
            size: badge.label === "" ? 24 : 20
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: badge.label !== ""
            text: badge.label
            color: badge.foreground
            font.pixelSize: 10
        }
    }
}
