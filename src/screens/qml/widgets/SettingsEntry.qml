import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu.State

// A bold label taking the free width (wrapped when long) and, 10 to its right,
// its control in a column exactly 200 wide; 15 of space below.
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
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        text: entry.label
        wrapMode: Text.Wrap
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
