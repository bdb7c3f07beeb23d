import QtQuick
import Qinghedu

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

        ThemedSwitch {
            id: toggle
            objectName: entry.objectName ? entry.objectName + "Switch" : ""
            anchors.centerIn: parent
            checked: entry.value
            onToggled: {
                const on = checked
                checked = Qt.binding(() => entry.value)
                entry.toggled(on)
            }
        }
    }
}
