import QtQuick
import QtQuick.Controls
import Qinghedu

// The snack bar: a bar at the bottom of the window with one message, above
// the pages and the dialogs. It is as wide as its text and its close button
// (at most the window less 16 on each side; a longer text wraps). The close
// button removes it before its time.
Item {
    id: bar
    objectName: "snackBar"
    readonly property string text: SnackBarText.state
    visible: text !== ""
    z: 1001

    // Made while it shows.
    Loader {
        anchors.fill: parent
        active: bar.visible
        sourceComponent: Item {
            Rectangle {
                id: box
                objectName: "snackBarBox"
                readonly property int textPadding: 16
                readonly property int buttonPadding: 8
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 16
                width: Math.min(Math.ceil(textWidth.advanceWidth) + textPadding + buttonPadding * 2 + closeButton.implicitWidth,
                                bar.width - 32)
                height: Math.max(48, label.implicitHeight + 16)
                radius: 4
                color: Theme.inverseSurface

                TextMetrics {
                    id: textWidth
                    font: label.font
                    text: bar.text
                }
                Label {
                    id: label
                    objectName: "snackBarText"
                    x: box.textPadding
                    anchors.verticalCenter: parent.verticalCenter
                    width: closeButton.x - box.buttonPadding - x
                    text: bar.text
                    color: Theme.onInverseSurface
                    wrapMode: Text.Wrap
                }
                CustomIconButton {
                    id: closeButton
                    objectName: "snackBarClose"
                    anchors.right: parent.right
                    anchors.rightMargin: box.buttonPadding
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "close"
                    iconColor: Theme.onInverseSurface
                    onClicked: SnackBarText.hideSnackBar()
                }
            }
        }
    }
}
