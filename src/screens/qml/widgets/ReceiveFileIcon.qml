import QtQuick
import QtQuick.Controls
import Qinghedu.State

// The icon of an offered file's kind: a sheet with the kind's short mark.
Item {
    id: icon
    property string fileType: "other"
    readonly property var marks: ({ image: "IMG", video: "VID", pdf: "PDF", text: "TXT", apk: "APK" })
    implicitWidth: 46
    implicitHeight: 46

    Rectangle {
        anchors.centerIn: parent
        width: icon.width * 0.76
        height: icon.height * 0.92
        radius: 4
        color: Theme.primaryContainer
        border.color: Theme.primary
        border.width: 1
        Label {
            anchors.centerIn: parent
            text: icon.marks[icon.fileType] || "···"
            color: Theme.onPrimaryContainer
            font.pixelSize: 10
            font.bold: true
        }
    }
}
