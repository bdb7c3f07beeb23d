import QtQuick
import QtQuick.Controls
import Qinghedu.State

// A labelled switch in a filled box. It always shows `value`: a toggle only
// reports the new position through toggled(); the switch moves when the page
// builds it with a new value.
SettingsEntry {
    id: entry
    property bool value
    signal toggled(bool on)

    Rectangle {
        width: parent.width
        height: 50
        radius: Theme.radius
        color: Theme.fillColor

        Switch {
            id: toggle
            objectName: entry.objectName ? entry.objectName + "Switch" : ""
            anchors.centerIn: parent
            checked: entry.value
            onToggled: {
                const on = checked
                checked = Qt.binding(() => entry.value)
                entry.toggled(on)
            }
            indicator: Rectangle {
                implicitWidth: 48
                implicitHeight: 28
                x: toggle.leftPadding
                y: (toggle.height - height) / 2
                radius: height / 2
                color: toggle.checked ? Theme.primary : Theme.surface
                border.width: 2
                border.color: toggle.checked ? Theme.primary : Theme.outline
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
    }
}
