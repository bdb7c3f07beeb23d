import QtQuick
import QtQuick.Controls

// A small text label without inset or background.
Label {
    property color textColor: "black"
    property string label
    text: label
    color: textColor
    font.pixelSize: 14
    padding: 0
}
