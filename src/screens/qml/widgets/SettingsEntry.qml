import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// A bold label taking the free width (wrapped when long) and, 10 to its right,
// its control in a column exactly 200 wide; 15 of space below. The label's
// lines sit on the control's middle line.
RowLayout {
    id: entry
    property string label
    default property alias control: holder.data
    readonly property Item controlBox: holder

    Layout.fillWidth: true
    Layout.bottomMargin: 15
    spacing: 10

    Label {
        objectName: entry.objectName ? entry.objectName + "Label" : ""
        // Takes what the control leaves; its height follows the width it gets,
        // not the width of one character.
        Layout.fillWidth: true
        Layout.minimumWidth: 40
        text: entry.label
        wrapMode: Text.Wrap
        // The row can keep the label at the height of its first, narrow
        // layout (several lines) after it got its width: centring the text
        // in whatever box it has keeps it beside the control.
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 14
        font.weight: Font.Bold
        color: Theme.onSurface
    }
    Item {
        id: holder
        Layout.preferredWidth: 200
        Layout.minimumWidth: 200
        Layout.maximumWidth: 200
        implicitHeight: children.length > 0 ? children[0].height : 0
    }
}
