import QtQuick
import QtQuick.Controls
import Qinghedu.State
import Qinghedu

// The snack bar: a bar at the bottom of the window with one message, above
// the pages and the dialogs. Its close button removes it before its time.
Item {
    id: bar
    objectName: "snackBar"
    readonly property var snackBarNotifier: Providers.watch("snackBarProvider")
    readonly property string text: snackBarNotifier.state
    visible: text !== ""
    z: 1001

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(row.implicitWidth + 32, bar.width - 32)
        height: Math.max(48, row.implicitHeight + 16)
        radius: 4
        color: Theme.inverseSurface

        Row {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 24
            spacing: 8
            Label {
                objectName: "snackBarText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, row.width - closeButton.width - row.spacing)
                text: bar.text
                color: Theme.onInverseSurface
                wrapMode: Text.Wrap
            }
            CustomIconButton {
                id: closeButton
                objectName: "snackBarClose"
                anchors.verticalCenter: parent.verticalCenter
                iconName: "close"
                iconColor: Theme.onInverseSurface
                onClicked: bar.snackBarNotifier.hideSnackBar()
            }
        }
    }
}
