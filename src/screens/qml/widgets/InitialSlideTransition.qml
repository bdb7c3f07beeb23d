import QtQuick

// Slides its child into place once, from `beginOffset` (in child sizes,
// one height above by default) over `duration` ms, ease-out cubic.
Item {
    id: slide
    default property alias content: holder.data
    property point beginOffset: Qt.point(0, -1)
    property int duration: 400
    property int delay: 0
    property point offset: beginOffset
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        width: slide.width
        height: slide.height
        x: slide.offset.x * width
        y: slide.offset.y * height
        Behavior on x { NumberAnimation { duration: slide.duration; easing.type: Easing.OutCubic } }
        Behavior on y { NumberAnimation { duration: slide.duration; easing.type: Easing.OutCubic } }
    }
    Timer {
        running: true
        interval: slide.delay
        onTriggered: slide.offset = Qt.point(0, 0)
    }
}
