import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The header of the text preview pages: back, the title, then the actions
// given as children (icon buttons).
ToolBar {
    id: bar
    property string title
    property string backName
    default property alias actions: actionRow.data

    background: Rectangle { color: Theme.bg }
    RowLayout {
        anchors.fill: parent
        ToolButton {
            objectName: bar.backName
            contentItem: AppIcon { name: "arrowBack"; color: Theme.onBg }
            onClicked: Navigator.back()
        }
        Label {
            Layout.fillWidth: true
            text: bar.title
            color: Theme.onBg
            font.pixelSize: 20
            elide: Text.ElideRight
        }
        Row { id: actionRow }
    }
}
