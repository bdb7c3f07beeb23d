import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// A titled card of settings rows: the title, a gap of 10, then the rows in
// their order.
Pane {
    id: section
    property string title
    default property alias rows: column.data

    Layout.fillWidth: true
    leftPadding: 15
    topPadding: 15
    rightPadding: 15
    bottomPadding: 0
    background: Rectangle { color: Theme.cardColorWithElevation; radius: 12 }

    ColumnLayout {
        id: column
        width: section.availableWidth
        spacing: 0
        Label {
            objectName: section.objectName ? section.objectName + "Title" : ""
            Layout.fillWidth: true
            Layout.bottomMargin: 10
            text: section.title
            font.pixelSize: 16
            font.weight: Font.Medium
            color: Theme.onSurface
            elide: Text.ElideRight
        }
    }
}
