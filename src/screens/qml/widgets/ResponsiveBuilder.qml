import QtQuick

// The width classes of the window: mobile below 700, tablet-or-desktop from
// 700, desktop from 800 (logical pixels). Read them from any child.
Item {
    readonly property real windowWidth: Window.width
    readonly property bool isMobile: windowWidth < 700
    readonly property bool isTabletOrDesktop: windowWidth >= 700
    readonly property bool isDesktop: windowWidth >= 800
}
