import QtQuick
import QtQuick.Controls
import Qinghedu

// The application's text field: filled with the theme's fill colour, its
// outline (drawn in the same colour) rounded to the shared radius, its text
// inset 10 on each side.
TextField {
    id: field
    leftPadding: Theme.inputHorizontalPadding
    rightPadding: Theme.inputHorizontalPadding
    implicitHeight: 40
    selectByMouse: true
    color: Theme.onBg
    placeholderTextColor: Theme.onSurfaceVariant
    selectionColor: Theme.primary
    selectedTextColor: Theme.onPrimary
    background: Rectangle {
        implicitWidth: 200
        radius: Theme.radius
        color: Theme.fillColor
        border.color: Theme.fillColor
        border.width: field.activeFocus ? 2 : 1
    }
}
