import QtQuick
import QtQuick.Controls
import Qinghedu

// The in-app discovery log, with a manual announcement.
Page {
    id: page
    objectName: "discoveryDebugPage"
    property int navId
    property var navArgs: ({})

    background: Rectangle { color: Theme.bg }
    header: TextPageHeader { title: "Discovery Debugging"; backName: "discoveryDebugBack" }

    ResponsiveListView {
        anchors.fill: parent
        maxWidth: 550
        narrowHorizontalPadding: 20
        narrowVerticalPadding: 30

        Row {
            spacing: 20
            IconTextButton {
                objectName: "discoveryAnnounce"
                raised: true
                text: "Announce"
                onClicked: NearbyDevices.startMulticastScan()
            }
            IconTextButton {
                objectName: "discoveryClear"
                raised: true
                text: "Clear"
                onClicked: DiscoveryLogs.clear()
            }
        }
        InAppLogList {
            objectName: "discoveryLogList"
            entries: DiscoveryLogs.state
        }
    }
}
