import QtQuick
import QtQuick.Controls
import Qinghedu

// Facts about the running build and the way to the other debug pages.
Page {
    id: page
    objectName: "debugPage"
    property int navId
    property var navArgs: ({})

    background: Rectangle { color: Theme.bg }
    header: TextPageHeader { title: "调试"; backName: "debugBack" }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        Column {
            x: 20
            y: 10
            width: scroll.availableWidth - 40
            bottomPadding: 30
            DebugEntry { objectName: "debugMode"; width: parent.width; label: "Debug Mode"; value: "false" }
            DebugEntry {
                objectName: "debugArguments"
                width: parent.width
                label: "App Arguments"
                value: DebugTools.appArguments !== "" ? DebugTools.appArguments : undefined
            }
            DebugEntry { objectName: "debugRuntime"; width: parent.width; label: "Qt Version"; value: DebugTools.runtimeVersion }
            Item { width: 1; height: 20 }
            Label { text: "More"; font.weight: Font.Bold; color: Theme.onBg }
            Item { width: 1; height: 5 }
            Flow {
                width: parent.width
                spacing: 10
                IconTextButton {
                    objectName: "debugSecurity"
                    raised: true
                    text: "Security"
                    onClicked: Navigator.pushPage("SecurityDebugPage")
                }
                IconTextButton {
                    objectName: "debugDiscovery"
                    raised: true
                    text: "Discovery"
                    onClicked: Navigator.pushPage("DiscoveryDebugPage")
                }
                IconTextButton {
                    objectName: "debugHttpLogs"
                    raised: true
                    text: "HTTP Logs"
                    onClicked: Navigator.pushPage("HttpLogsPage")
                }
                IconTextButton {
                    objectName: "debugAppLogs"
                    raised: true
                    text: "应用日志"
                    onClicked: Navigator.pushPage("AppLogsPage")
                }
            }
        }
    }
}
