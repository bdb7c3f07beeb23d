import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// A device with its name and badges: "#" and the last part of
// its address, then its model when it has one.
Item {
    id: tile
    property deviceRecord device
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
            deviceModel: tile.device.deviceModel
            deviceType: tile.device.deviceType || "unknown"
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                objectName: "deviceTileAlias"
                Layout.fillWidth: true
                text: tile.device.alias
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
                    label: tile.device.ip !== "" ? "#" + DeviceViews.visualId(tile.device.ip) : ""
                }
                DeviceBadge {
                    objectName: "deviceTileModel"
                    visible: !!tile.device.deviceModel
                    textColor: tile.badgeColor
                    label: tile.device.deviceModel || ""
                }
            }
        }
    }
}
