import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// A navigation row 64 high: title (and subtitle when set) at the start, the
// right-hand part in a box 200 wide at the end (with wideTrailing, in all the
// room the title leaves), then the chevron when showArrow is on. Pages make
// it tappable by wrapping it in a tap area.
Item {
    id: row
    property string title
    property string subtitle
    property bool showArrow: false
    property color arrowColor: Theme.secondary
    property color subtitleColor: Theme.outline
    property bool wideTrailing: false
    default property alias trailing: trailingBox.data

    implicitHeight: 64
    implicitWidth: 320

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 0

        ColumnLayout {
            Layout.alignment: Qt.AlignVCenter | Qt.AlignLeft
            Layout.fillWidth: !row.wideTrailing
            spacing: 2
            Label {
                objectName: row.objectName ? row.objectName + "Title" : ""
                Layout.fillWidth: true
                text: row.title
                font.pixelSize: 14
                font.weight: Font.Bold
                color: Theme.secondary
                elide: Text.ElideRight
            }
            Label {
                objectName: row.objectName ? row.objectName + "Subtitle" : ""
                Layout.fillWidth: true
                visible: row.subtitle !== ""
                text: row.subtitle
                font.pixelSize: 12
                color: row.subtitleColor
                elide: Text.ElideRight
            }
        }
        Item {
            id: trailingBox
            Layout.preferredWidth: 200
            Layout.fillWidth: row.wideTrailing
            Layout.fillHeight: true
        }
        AppIcon {
            objectName: row.objectName ? row.objectName + "Arrow" : ""
            Layout.alignment: Qt.AlignVCenter
            visible: row.showArrow
            name: "chevronRight"
            size: 20
            color: row.arrowColor
        }
    }
}
