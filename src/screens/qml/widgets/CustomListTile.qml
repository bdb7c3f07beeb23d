import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The list row: a leading view, then the title above the subtitle, on the
// given background (0xFFF1F1F1 light, 0xFF181818 dark when none is given).
// The whole row is one tap target.
ItemDelegate {
    id: tile
    property Component leading
    property Component title
    property Component subtitle
    // An invalid colour means the theme's row colour.
    property color backgroundColor: "transparent"
    readonly property color rowColor: backgroundColor.a > 0 ? backgroundColor : (Theme.dark ? "#181818" : "#f1f1f1")
    // Set to false for a row without a tap action.
    property bool tappable: true

    signal tapped()

    padding: 15
    hoverEnabled: tappable
    enabled: true
    onClicked: if (tappable && !secondaryPress) tile.tapped()

    // The control clicks with any mouse button; only the primary one taps
    // the row, a secondary click belongs to the row's own menu.
    property bool secondaryPress: false
    TapHandler {
        acceptedButtons: Qt.AllButtons
        onPressedChanged: if (pressed) tile.secondaryPress = (point.pressedButtons & ~Qt.LeftButton) !== 0
    }
    background: Rectangle {
        color: tile.rowColor
        Rectangle {
            anchors.fill: parent
            color: Theme.onSurface
            opacity: tile.tappable ? (tile.pressed ? 0.12 : (tile.hovered ? 0.06 : 0)) : 0
        }
    }
    contentItem: RowLayout {
        spacing: 15
        Loader {
            Layout.alignment: Qt.AlignVCenter
            sourceComponent: tile.leading
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Loader {
                Layout.fillWidth: true
                sourceComponent: tile.title
            }
            Loader {
                Layout.fillWidth: true
                sourceComponent: tile.subtitle
            }
        }
    }
}
