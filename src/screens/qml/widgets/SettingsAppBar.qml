import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The app bar of the settings pages: the back button and the title, not centred.
ToolBar {
    id: bar
    property string title
    background: Rectangle { color: Theme.bg }
    RowLayout {
        anchors.fill: parent
        ToolButton {
            objectName: bar.objectName ? bar.objectName + "Back" : ""
            contentItem: AppIcon { name: "arrowBack"; color: Theme.onBg }
            onClicked: Navigator.back()
        }
        Label {
            objectName: bar.objectName ? bar.objectName + "Title" : ""
            Layout.fillWidth: true
            text: bar.title
            color: Theme.onBg
            font.pixelSize: 20
            elide: Text.ElideRight
        }
    }
}
