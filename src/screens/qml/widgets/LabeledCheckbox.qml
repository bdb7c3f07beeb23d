import QtQuick
import QtQuick.Controls

// A checkbox with its label; `changed` gets the new value.
Row {
    id: row
    property string label
    property bool value: false
    signal changed(bool value)
    spacing: 5
    ThemedCheckBox {
        anchors.verticalCenter: parent.verticalCenter
        checked: row.value
        onToggled: row.changed(checked)
    }
    Label {
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
    }
}
