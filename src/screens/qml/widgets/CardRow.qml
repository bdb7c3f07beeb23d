import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A tappable row of a card on the account pages: the card's own colour,
// darkened while hovered or pressed.
ItemDelegate {
    id: row
    Layout.fillWidth: true
    padding: 0
    implicitHeight: contentItem.implicitHeight
    background: Rectangle {
        color: row.down ? Qt.rgba(0.5, 0.5, 0.5, 0.2) : row.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.1) : "transparent"
    }
}
