import QtQuick
import QtQuick.Controls
import Qinghedu

// The application's check box: an 18-pixel box in a 40-pixel tap target,
// outlined in the on-surface-variant colour while clear, filled with the
// primary colour and a check mark while ticked; an optional text follows it.
CheckBox {
    id: box
    padding: 11
    spacing: 8
    indicator: Rectangle {
        objectName: box.objectName !== "" ? box.objectName + "Box" : ""
        implicitWidth: 18
        implicitHeight: 18
        x: box.leftPadding
        y: (box.height - height) / 2
        radius: 2
        color: box.checked ? Theme.primary : "transparent"
        border.width: box.checked ? 0 : 2
        border.color: Theme.onSurfaceVariant
        opacity: box.enabled ? 1 : Theme.disabledOpacity
        AppIcon {
            anchors.centerIn: parent
            visible: box.checked
            name: "check"
            size: 16
            color: Theme.onPrimary
        }
    }
    contentItem: Label {
        visible: box.text !== ""
        leftPadding: box.indicator.width + box.spacing
        verticalAlignment: Text.AlignVCenter
        text: box.text
        opacity: box.enabled ? 1 : Theme.disabledOpacity
    }
}
