import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The connections page of the desktop home page: the connections list in a
// column 320 wide and, beside it, the conversation, drive or placeholder of
// the current desktop selection.
Rectangle {
    id: pane
    objectName: "pcConnectionsTab"
    color: Theme.background

    readonly property pcUiState uiState: PcUiState.state
    readonly property deviceRecord ownDevice: ThisDevice.state
    readonly property url connectionsTabUrl: PCHome.connectionsViewUrl("list")
    // Chosen again when the selection (or, with no device selected, this
    // device's own record) changes; a roster arriving later changes nothing.
    readonly property connectionsDetail detail: {
        uiState
        if (!uiState.hasCurrentChatDevice)
            ownDevice
        return PCHome.connectionsDetail()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Loader {
            objectName: "connectionsListLoader"
            Layout.preferredWidth: 320
            Layout.minimumWidth: 320
            Layout.maximumWidth: 320
            Layout.fillHeight: true
            source: pane.connectionsTabUrl
        }

        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: Theme.outlineVariant
        }

        // The detail view is replaced, never stacked.
        Item {
            objectName: "connectionsDetail"
            Layout.fillWidth: true
            Layout.minimumWidth: 400
            Layout.fillHeight: true

            Label {
                objectName: "noMessageText"
                anchors.centerIn: parent
                visible: pane.detail.view === "empty"
                text: "暂无消息"
                color: Theme.onSurfaceVariant
            }

            // Each view below is loaded from its document the first time it
            // is shown, so the documents of the views not shown stay out of
            // start-up. Its properties are bound before it completes.

            // The local-network conversation with the selected peer; made
            // anew for each selection.
            Loader {
                objectName: "localChatLoader"
                anchors.fill: parent
                active: pane.detail.view === "localChat"
                asynchronous: false
                function loadView() {
                    if (active && !item)
                        setSource(PCHome.connectionsViewUrl("localChat"),
                                  { device: Qt.binding(() => pane.detail.device), tag: "LocalChatPage" })
                }
                onActiveChanged: loadView()
                Component.onCompleted: loadView()
            }

            // The page of the selected drive; the same page serves the next
            // drive selected.
            Loader {
                objectName: "panPageLoader"
                anchors.fill: parent
                active: pane.detail.view === "pan"
                asynchronous: false
                function loadView() {
                    if (active && !item)
                        setSource(PCHome.connectionsViewUrl("pan"),
                                  { userPanInfo: Qt.binding(() => pane.detail.userPanInfo) })
                }
                onActiveChanged: loadView()
                Component.onCompleted: loadView()
            }

            // The file-helper conversation: all devices, or one own device.
            Loader {
                objectName: "fileHelperLoader"
                anchors.fill: parent
                active: pane.detail.view === "fileHelper"
                asynchronous: false
                function loadView() {
                    if (active && !item)
                        setSource(PCHome.connectionsViewUrl("fileHelper"),
                                  { device: Qt.binding(() => pane.detail.device),
                                    isAllDevices: Qt.binding(() => pane.detail.isAllDevices) })
                }
                onActiveChanged: loadView()
                Component.onCompleted: loadView()
            }
        }
    }
}
