import QtQuick
import QtQuick.Controls

// A count badge at the top-right corner of its parent.
Rectangle {
    property string text
    anchors.top: parent ? parent.top : undefined
    anchors.right: parent ? parent.right : undefined
    radius: 8
    color: "red"
    implicitWidth: Math.max(label.implicitWidth + 8, 16)
    implicitHeight: Math.max(label.implicitHeight, 16)
    Label {
        id: label
        anchors.centerIn: parent
        text: parent.text
        color: "white"
        font.pixelSize: 10
    }
}
