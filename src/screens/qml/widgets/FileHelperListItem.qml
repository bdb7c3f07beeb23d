import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The all-devices row at the top of "我的设备": the file-helper conversation
// with every own device. The texts come from the connections list.
CustomListTile {
    id: helperItem
    objectName: "fileHelperRow"
    property string stateText
    property color stateColor: "grey"
    property string preview
    property color highlightColor: "transparent"
    readonly property color subtitleColor: Theme.dark ? "#969696" : "#787878"

    backgroundColor: highlightColor

    leading: Component {
        Item {
            implicitWidth: 45
            implicitHeight: 42
            Rectangle {
                anchors.centerIn: parent
                width: 42
                height: 42
                radius: 8
                color: Theme.primary
                AppIcon {
                    anchors.centerIn: parent
                    name: "file"
                    size: 24
                    color: Theme.onPrimary
                }
            }
        }
    }
    title: Component {
        RowLayout {
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: "全部设备"
                font.pixelSize: 14
                font.bold: true
                color: Theme.chatListItemTitleColor
            }
            Label {
                text: helperItem.stateText
                font.pixelSize: 12
                font.bold: true
                color: helperItem.stateColor
            }
        }
    }
    subtitle: Component {
        Label {
            objectName: "fileHelperRowPreview"
            text: helperItem.preview
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 12
            color: helperItem.subtitleColor
        }
    }
}
