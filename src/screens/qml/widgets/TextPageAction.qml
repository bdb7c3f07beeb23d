import QtQuick
import QtQuick.Controls
import Qinghedu

// An icon action of a text preview page's header.
ToolButton {
    id: action
    property string iconName
    contentItem: Item {
        implicitWidth: 24
        implicitHeight: 24
        AppIcon {
            anchors.centerIn: parent
            name: action.iconName
            color: Theme.onBg
            size: 22
        }
    }
}
