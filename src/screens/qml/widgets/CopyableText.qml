import QtQuick
import QtQuick.Controls
import Qinghedu

// A text that copies its value on a tap: prefix + value, or "-" without a
// value (and then it is not tappable).
Label {
    id: copyable
    property string prefix
    property string name
    property var value: undefined
    readonly property bool hasValue: value !== undefined && value !== null
    text: hasValue ? prefix + value : "-"
    wrapMode: Text.Wrap
    MouseArea {
        anchors.fill: parent
        enabled: copyable.hasValue
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: {
            ClipboardText.copy(String(copyable.value))
            GlobalOverlay.showToast("Copied " + copyable.name + " to clipboard!")
        }
    }
}
