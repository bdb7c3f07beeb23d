import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The row of one drive in "我的云盘": the drive kind's logo, the drive's name
// and connection status, and its current folder. `row` is a row of
// PanList.model (its `entry`). A tap selects the drive; a secondary click or
// a long press asks for the row's menu ("云盘设置", "删除云盘").
CustomListTile {
    id: panItem
    objectName: "panRow_" + row.title
    property panListRow row
    property color highlightColor: "transparent"
    readonly property color subtitleColor: Theme.dark ? "#969696" : "#787878"

    signal menuRequested(real x, real y)

    function statusColor(status) {
        switch (status) {
        case DriveStatus.NoPassword:
        case DriveStatus.NoServer: return Theme.dark ? "#BDBDBD" : "#9E9E9E"
        case DriveStatus.Checking: return "#03A9F4"
        case DriveStatus.Offline: return "#F44336"
        case DriveStatus.Online: return "#4CAF50"
        default: return Theme.onBackground
        }
    }

    backgroundColor: highlightColor
    onTapped: PanActions.openDrive(row.info)

    leading: Component {
        Item {
            implicitWidth: 45
            implicitHeight: 40
            // A plain network image for now; the logo is not cached on disk.
            Image {
                id: logo
                anchors.centerIn: parent
                width: 36
                height: 36
                source: panItem.row.logoUrl
                fillMode: Image.PreserveAspectFit
                asynchronous: true
            }
            AppIcon {
                anchors.centerIn: parent
                visible: logo.status !== Image.Ready
                name: "folder"
                size: 30
                color: Theme.primary
            }
        }
    }
    title: Component {
        RowLayout {
            spacing: 8
            Label {
                objectName: "panRowTitle"
                Layout.fillWidth: true
                text: panItem.row.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 14
                font.bold: true
                color: Theme.chatListItemTitleColor
            }
            Label {
                objectName: "panRowStatus"
                text: panItem.row.statusText
                font.pixelSize: 12
                font.bold: true
                color: panItem.statusColor(panItem.row.status)
            }
        }
    }
    subtitle: Component {
        Label {
            objectName: "panRowPath"
            text: panItem.row.subtitle
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 12
            color: panItem.subtitleColor
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (eventPoint) => panItem.menuRequested(eventPoint.position.x, eventPoint.position.y)
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onLongPressed: panItem.menuRequested(point.position.x, point.position.y)
    }
}
