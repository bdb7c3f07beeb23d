import QtQuick
import Qinghedu

// A navigation row with an icon at its right end and the chevron.
SettingsWrapperWidget {
    id: row
    property string iconName
    property color iconColor: Theme.secondary
    showArrow: true

    AppIcon {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        name: row.iconName
        color: row.iconColor
    }
}
