import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// A labelled, outlined text field of the account pages. `trailing` sits at
// the right end inside the field (the code link, the eye icon).
ColumnLayout {
    id: box
    property alias label: caption.text
    property alias placeholder: input.placeholderText
    property alias text: input.text
    property alias echoMode: input.echoMode
    property alias inputMethodHints: input.inputMethodHints
    property alias field: input
    property Component trailing: null
    signal accepted()

    spacing: 4

    Label {
        id: caption
        font.pixelSize: 13
        color: Theme.onSurfaceVariant
    }
    TextField {
        id: input
        objectName: box.objectName ? box.objectName + "Input" : ""
        Layout.fillWidth: true
        implicitHeight: 44
        leftPadding: 12
        rightPadding: trailingLoader.item ? trailingLoader.item.width + 16 : 12 // qmllint disable type
        selectByMouse: true
        color: Theme.onBg
        placeholderTextColor: Theme.onSurfaceVariant
        selectionColor: Theme.primary
        selectedTextColor: Theme.onPrimary
        passwordCharacter: "•"
        onAccepted: box.accepted()
        background: Rectangle {
            radius: Theme.radius
            color: "transparent"
            border.color: input.activeFocus ? Theme.primary : Theme.outline
            border.width: input.activeFocus ? 2 : 1
        }
        Loader {
            id: trailingLoader
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: box.trailing
        }
    }
}
