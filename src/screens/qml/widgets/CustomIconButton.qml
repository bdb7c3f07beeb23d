import QtQuick
import QtQuick.Controls
import Qinghedu

// A round icon button shrink-wrapped to its icon, with an optional tooltip.
AbstractButton {
    id: button
    property string iconName
    property string tip
    property color iconColor: Theme.onSurface
    implicitWidth: 32
    implicitHeight: 32
    hoverEnabled: true
    opacity: enabled ? 1 : 0.38
    ToolTip.visible: tip !== "" && hovered
    ToolTip.text: tip
    ToolTip.delay: 500
    background: Rectangle {
        radius: width / 2
        color: button.hovered ? Theme.surfaceVariant : "transparent"
    }
    contentItem: Item {
        AppIcon {
            anchors.centerIn: parent
            name: button.iconName
            color: button.iconColor
            size: 20
        }
    }
}
