import QtQuick
import QtQuick.Controls
import Qinghedu

// The in-app HTTP log of the peer client.
Page {
    id: page
    objectName: "httpLogsPage"
    property int navId
    property var navArgs: ({})

    background: Rectangle { color: Theme.bg }
    header: TextPageHeader { title: "HTTP Logs"; backName: "httpLogsBack" }

    ResponsiveListView {
        anchors.fill: parent
        maxWidth: 550
        narrowHorizontalPadding: 20
        narrowVerticalPadding: 30

        Row {
            IconTextButton {
                objectName: "httpLogsClear"
                raised: true
                text: "Clear"
                onClicked: HttpLogs.clear()
            }
        }
        InAppLogList {
            objectName: "httpLogList"
            entries: HttpLogs.state
        }
    }
}
