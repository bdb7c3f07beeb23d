import QtQuick
import QtQuick.Controls
import Qinghedu

// The application's radio button: a 20-pixel ring in a 40-pixel tap target,
// in the on-surface-variant colour while off and the primary colour, with a
// dot, while on.
RadioButton {
    id: radio
    padding: 10
    spacing: 8
    indicator: Rectangle {
        objectName: radio.objectName !== "" ? radio.objectName + "Box" : ""
        implicitWidth: 20
        implicitHeight: 20
        x: radio.leftPadding
        y: (radio.height - height) / 2
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: radio.checked ? Theme.primary : Theme.onSurfaceVariant
        opacity: radio.enabled ? 1 : Theme.disabledOpacity
        Rectangle {
            anchors.centerIn: parent
            visible: radio.checked
            width: 10
            height: 10
            radius: 5
            color: Theme.primary
        }
    }
    contentItem: Label {
        visible: radio.text !== ""
        leftPadding: radio.indicator.width + radio.spacing
        verticalAlignment: Text.AlignVCenter
        text: radio.text
        opacity: radio.enabled ? 1 : Theme.disabledOpacity
    }
}
