import QtQuick
import QtQuick.Controls
import Qinghedu

// The application's switch: a track in the primary colour when on, outlined
// when off, with a thumb that grows as it moves to the on side.
Switch {
    id: toggle
    indicator: Rectangle {
        implicitWidth: 48
        implicitHeight: 28
        x: toggle.leftPadding
        y: (toggle.height - height) / 2
        radius: height / 2
        color: toggle.checked ? Theme.primary : Theme.surface
        border.width: 2
        border.color: toggle.checked ? Theme.primary : Theme.outline
        opacity: toggle.enabled ? 1 : Theme.disabledOpacity
        Rectangle {
            width: toggle.checked ? 20 : 14
            height: width
            radius: width / 2
            anchors.verticalCenter: parent.verticalCenter
            x: toggle.checked ? parent.width - width - 4 : 7
            color: toggle.checked ? Theme.onPrimary : Theme.outline
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
}
