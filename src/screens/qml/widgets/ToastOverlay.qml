import QtQuick
import QtQuick.Controls
import Qinghedu

// The global overlay: a centred toast, or a busy text with a spinner. It never
// takes input, so taps reach the screen (or dialog) beneath; the root view
// puts it in the popup layer, above the dialogs.
Item {
    id: overlay
    objectName: "toastOverlay"
    readonly property globalOverlayState overlayState: GlobalOverlay.state
    readonly property string text: overlayState.toast !== "" ? overlayState.toast : overlayState.busyText
    visible: text !== ""
    z: 1000
    enabled: false

    // Made while it shows.
    Loader {
        anchors.fill: parent
        active: overlay.visible
        sourceComponent: Item {
            Rectangle {
                objectName: "toastBox"
                anchors.centerIn: parent
                width: Math.min(column.implicitWidth + 32, overlay.width - 48)
                height: column.implicitHeight + 24
                radius: 8
                color: Qt.rgba(0, 0, 0, 0.75)

                Column {
                    id: column
                    anchors.centerIn: parent
                    spacing: 8
                    BusyIndicator {
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: overlay.overlayState.busy
                        running: visible
                        width: 32
                        height: 32
                    }
                    Label {
                        objectName: "toastText"
                        width: Math.min(implicitWidth, overlay.width - 80)
                        text: overlay.text
                        color: "white"
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
            }
        }
    }
}
