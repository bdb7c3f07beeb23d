import QtQuick

// Turns its child clockwise, one turn per `turnTime` ms, while `spinning`;
// when it stops the child keeps the angle it reached.
Item {
    id: rotating
    default property alias content: holder.data
    property int turnTime: 1000
    property bool spinning: false
    property bool reverse: false
    // Radians; a full turn counts as 6.28.
    property real angle: 0
    // Fixed when the view starts; a later turn time is not picked up.
    property real anglePerTick: 0

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
        rotation: (rotating.reverse ? -1 : 1) * rotating.angle * 180 / Math.PI
    }

    Timer {
        interval: 33
        repeat: true
        running: rotating.spinning
        onTriggered: rotating.angle = (rotating.angle + rotating.anglePerTick) % 6.28
    }
    Component.onCompleted: anglePerTick = 6.28 * 33 / turnTime
}
