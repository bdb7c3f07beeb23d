import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// A device (a Device map) with its name and badges: "#" and the last part of
// its address, then its model when it has one.
Item {
    id: tile
    property var device: null
    readonly property color badgeColor: Theme.onSecondaryContainer

    implicitWidth: layout.implicitWidth + 30
    implicitHeight: layout.implicitHeight + 30

    RowLayout {
        id: layout
        x: 15
        y: 15
        width: tile.width - 30
        spacing: 15
        DeviceIcon {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            deviceModel: tile.device ? tile.device.deviceModel : null
            deviceType: tile.device ? (tile.device.deviceType || "unknown") : "unknown"
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                objectName: "deviceTileAlias"
                Layout.fillWidth: true
                text: tile.device ? tile.device.alias : ""
                font.pixelSize: 16
                elide: Text.ElideRight
                color: Theme.onSurface
            }
            Flow {
                Layout.fillWidth: true
                spacing: 10
                DeviceBadge {
                    objectName: "deviceTileAddress"
                    textColor: tile.badgeColor
                    label: tile.device ? "#" + DeviceViews.visualId(tile.device.ip) : ""
                }
                DeviceBadge {
                    objectName: "deviceTileModel"
                    visible: tile.device !== null && !!tile.device.deviceModel
                    textColor: tile.badgeColor
                    label: tile.device && tile.device.deviceModel ? tile.device.deviceModel : ""
                }
            }
        }
    }
}
