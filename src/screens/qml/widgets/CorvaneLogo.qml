import QtQuick
import QtQuick.Controls

// The application's logo above its name, the same in every locale.
Column {
    padding: 8
    spacing: 8
    Image {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 120
        height: 120
        source: "qrc:/assets/img/logo-512.png"
        sourceSize.width: 240
        sourceSize.height: 240
    }
    Label {
        anchors.horizontalCenter: parent.horizontalCenter
        text: "青禾渡"
        font.pixelSize: 24
        font.weight: Font.Bold
        horizontalAlignment: Text.AlignHCenter
    }
}
