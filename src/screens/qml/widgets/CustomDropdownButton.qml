import QtQuick
import QtQuick.Controls
import Qinghedu

// A filled dropdown. `items` are {value, text}; it shows the item of `value`
// and reports a choice through chosen(value) without moving by itself: it
// follows `value` when the page builds it again.
ComboBox {
    id: dropdown
    property var value
    property var items: []
    signal chosen(var value)

    model: items
    textRole: "text"
    valueRole: "value"
    currentIndex: items.findIndex((item) => item.value === value)
    onActivated: (index) => {
        const choice = items[index].value
        currentIndex = Qt.binding(() => dropdown.items.findIndex((item) => item.value === dropdown.value))
        dropdown.chosen(choice)
    }

    implicitHeight: 50
    contentItem: Label {
        text: dropdown.displayText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        leftPadding: 10
        rightPadding: dropdown.indicator ? dropdown.indicator.width : 10
        color: Theme.onSurface
        font.pixelSize: 14
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: Theme.radius
        color: Theme.fillColor
        Behavior on color { ColorAnimation { duration: 200 } }
        Behavior on radius { NumberAnimation { duration: 200 } }
    }
    delegate: ItemDelegate {
        required property var modelData
        required property int index
        objectName: dropdown.objectName ? dropdown.objectName + "Item_" + modelData.value : ""
        width: dropdown.width
        highlighted: dropdown.highlightedIndex === index
        contentItem: Label {
            text: modelData.text
            horizontalAlignment: Text.AlignHCenter
            color: Theme.onSurface
        }
        background: Rectangle {
            color: highlighted ? Qt.rgba(Theme.onBg.r, Theme.onBg.g, Theme.onBg.b, Theme.hoverOpacity) : "transparent"
        }
    }
    popup.background: Rectangle {
        radius: Theme.radius
        color: Theme.surface
        border.color: Theme.outlineVariant
    }
}
