import QtQuick
import Qinghedu

// A horizontal bar of `progress` (0 to 1) in the primary colour, 10 high,
// its corners rounded by `cornerRadius`.
Item {
    id: bar
    property real progress: 0
    property real cornerRadius: 5
    implicitHeight: 10

    Rectangle {
        anchors.fill: parent
        radius: bar.cornerRadius
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.18)
    }
    Rectangle {
        objectName: "progressFill"
        height: parent.height
        width: parent.width * Math.max(0, Math.min(1, bar.progress))
        radius: Math.min(bar.cornerRadius, width / 2)
        color: Theme.primary
    }
}
