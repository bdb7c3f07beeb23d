import QtQuick
import QtQuick.Controls

// A centred, scrolling page body no wider than `maxWidth`. From a window
// 800 wide it uses the desktop paddings, below that the narrow ones (the
// control's own paddings are final and stay untouched). The children are
// stretched to the body's width.
ScrollView {
    id: view
    property real maxWidth: 550
    property real narrowHorizontalPadding: 15
    property real narrowVerticalPadding: 20
    property real desktopHorizontalPadding: 0
    property real desktopVerticalPadding: 0
    default property alias content: body.data

    ResponsiveBuilder { id: sizing }
    readonly property real hPad: sizing.isDesktop ? desktopHorizontalPadding : narrowHorizontalPadding
    readonly property real vPad: sizing.isDesktop ? desktopVerticalPadding : narrowVerticalPadding

    contentWidth: availableWidth
    contentHeight: body.implicitHeight + 2 * vPad

    Column {
        id: body
        x: Math.max(0, (view.availableWidth - width) / 2)
        y: view.vPad
        width: Math.min(view.maxWidth, view.availableWidth) - 2 * view.hPad
        spacing: 0
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i)
                children[i].width = Qt.binding(() => body.width)
        }
    }
}
