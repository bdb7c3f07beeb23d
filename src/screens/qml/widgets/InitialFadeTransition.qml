import QtQuick

// Fades its child in once: after `delay` ms, over `duration` ms.
Item {
    id: fade
    default property alias content: holder.data
    property int duration: 300
    property int delay: 400
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
        opacity: 0
        Behavior on opacity { NumberAnimation { duration: fade.duration } }
    }
    Timer {
        running: true
        interval: fade.delay
        onTriggered: holder.opacity = 1
    }
}
