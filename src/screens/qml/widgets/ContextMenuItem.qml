import QtQuick
import QtQuick.Controls
import Qinghedu

// One entry of a ContextMenu: text (and an optional icon) in the colour on
// the page background; hovered, its background is that colour at 20 %;
// disabled, it is faded.
MenuItem {
    id: entry
    property string iconName: ""
    hoverEnabled: true
    opacity: enabled ? 1 : Theme.disabledOpacity
    implicitHeight: 36
    leftPadding: 14
    rightPadding: 14
    contentItem: Row {
        spacing: 10
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: entry.iconName !== ""
            name: entry.iconName
            color: Theme.onBg
            size: 18
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: entry.text
            color: Theme.onBg
        }
    }
    background: Rectangle {
        objectName: "contextMenuItemBackground"
        implicitWidth: 180
        color: entry.highlighted || entry.hovered
               ? Qt.rgba(Theme.onBg.r, Theme.onBg.g, Theme.onBg.b, Theme.hoverOpacity) : "transparent"
    }
}
