import QtQuick
import Qinghedu

// A message bubble: its content in a box at most 70 % of the window wide,
// padded 4 horizontally, with margins of 7 and 17 on the outer side, over
// the painted bubble; at the top right for this device's messages
// (`isSender`), else at the top left.
Item {
    id: bubble
    objectName: "customBubble"
    property bool isSender: false
    property color color: Theme.secondaryContainer
    default property alias content: holder.data

    readonly property Item contentItem: holder.children.length > 0 ? holder.children[0] : null
    // The box's widest; a list may narrow it further (limitWidth).
    property real limitWidth: Infinity
    readonly property real maxBoxWidth: Math.min(bubble.Window.width * 0.7, limitWidth)

    implicitWidth: painter.width
    implicitHeight: painter.height

    SpecialChatBubbleThree {
        id: painter
        anchors.top: parent.top
        anchors.right: bubble.isSender ? parent.right : undefined
        anchors.left: bubble.isSender ? undefined : parent.left
        width: box.width + 24
        height: box.height + 14
        color: bubble.color
        alignment: bubble.isSender ? (Qt.AlignTop | Qt.AlignRight) : (Qt.AlignTop | Qt.AlignLeft)

        Item {
            id: box
            objectName: "customBubbleBox"
            x: bubble.isSender ? 7 : 17
            y: 7
            width: Math.min(bubble.maxBoxWidth, (bubble.contentItem ? bubble.contentItem.implicitWidth : 0) + 8)
            height: holder.height
            Item {
                id: holder
                x: 4
                width: box.width - 8
                height: bubble.contentItem ? bubble.contentItem.height : 0
            }
        }
    }

    Binding {
        target: bubble.contentItem
        property: "width"
        value: holder.width
        when: bubble.contentItem !== null
    }
}
