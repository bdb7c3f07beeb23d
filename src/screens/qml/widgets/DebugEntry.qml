import QtQuick
import QtQuick.Controls

// A debug fact: the label in bold above its copyable value.
Column {
    property string label
    property var value: undefined
    topPadding: 20
    Label {
        text: parent.label
        font.weight: Font.Bold
    }
    CopyableText {
        name: parent.label
        value: parent.value
    }
}
