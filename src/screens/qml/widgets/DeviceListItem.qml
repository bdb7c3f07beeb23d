import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The row of one device in the connections list: its picture, name, state
// (marked where the device is not verified), last message and the
// clipboard-sync mark. `row` is a DeviceRowView as the
// connections list publishes it. A secondary click or a long press asks for
// the row's context menu.
CustomListTile {
    id: deviceItem
    objectName: "deviceRow_" + (row ? row.title : "")
    property deviceRow row
    property color highlightColor: "transparent"
    readonly property color subtitleColor: Theme.dark ? "#969696" : "#787878"

    signal menuRequested(real x, real y)

    backgroundColor: highlightColor

    leading: Component {
        Item {
            implicitWidth: 45
            implicitHeight: 40
            Image {
                anchors.centerIn: parent
                width: 36
                height: 36
                visible: deviceItem.row && deviceItem.row.icon !== ""
                source: deviceItem.row ? deviceItem.row.icon : ""
                fillMode: Image.PreserveAspectFit
            }
            ReceiveDeviceIcon {
                anchors.centerIn: parent
                width: 34
                height: 34
                visible: !deviceItem.row || deviceItem.row.icon === ""
                deviceType: deviceItem.row ? deviceItem.row.device.deviceType : "unknown"
            }
        }
    }
    title: Component {
        RowLayout {
            spacing: 8
            Label {
                objectName: "deviceRowTitle"
                Layout.fillWidth: true
                text: deviceItem.row ? deviceItem.row.title : ""
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 14
                font.bold: true
                color: Theme.chatListItemTitleColor
            }
            // Shown where nothing proves it to be the device this one knows.
            Label {
                objectName: "deviceRowUnverified"
                visible: text !== ""
                text: deviceItem.row ? deviceItem.row.unverified : ""
                font.pixelSize: 12
                font.bold: true
                color: "#FF9800"
            }
            Label {
                objectName: "deviceRowState"
                text: deviceItem.row ? deviceItem.row.stateText : ""
                font.pixelSize: 12
                font.bold: true
                color: deviceItem.row ? deviceItem.row.stateColor : "grey"
            }
        }
    }
    subtitle: Component {
        RowLayout {
            spacing: 8
            Label {
                objectName: "deviceRowSubtitle"
                Layout.fillWidth: true
                text: deviceItem.row ? deviceItem.row.subtitle : ""
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                color: deviceItem.subtitleColor
            }
            Label {
                objectName: "deviceRowClipboardSync"
                visible: text !== ""
                text: deviceItem.row ? deviceItem.row.clipboardSyncText : ""
                font.pixelSize: 10
                color: deviceItem.subtitleColor
            }
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (eventPoint) => deviceItem.menuRequested(eventPoint.position.x, eventPoint.position.y)
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onLongPressed: deviceItem.menuRequested(point.position.x, point.position.y)
    }
}
