import QtQuick
import QtQuick.Controls
import Qinghedu

// The application's right-click menu: a column of ContextMenuItems on the
// page background, its corners rounded to 8.
Menu {
    id: menu
    topPadding: 4
    bottomPadding: 4
    leftPadding: 0
    rightPadding: 0
    background: Rectangle {
        implicitWidth: 180
        color: Theme.bg
        radius: Theme.contextMenuRadius
        border.color: Qt.rgba(Theme.onBg.r, Theme.onBg.g, Theme.onBg.b, 0.12)
    }
    delegate: ContextMenuItem {}
}
