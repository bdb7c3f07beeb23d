import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu.State
import Qinghedu

// One device of the send page (a Device map): its picture, alias, address
// and model.
Pane {
    id: tile
    property var device: null
    padding: 12
    background: Rectangle { color: Theme.cardColorWithElevation; radius: Theme.radius }

    RowLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12
        ReceiveDeviceIcon {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            deviceType: tile.device ? (tile.device.deviceType || "unknown") : "unknown"
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: tile.device ? tile.device.alias : ""
                color: Theme.onBg
                font.pixelSize: 16
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: tile.device ? [tile.device.ip, tile.device.deviceModel].filter(function (s) { return s }).join(" · ") : ""
                color: Theme.onSurfaceVariant
                font.pixelSize: 12
                elide: Text.ElideRight
            }
        }
    }
}
