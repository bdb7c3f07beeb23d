import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The file-helper conversation: with one own device, or with all of the
// account's devices. It syncs from the cloud when it opens and on the sync
// button, pages older messages in as the list reaches its top (and until
// they fill it), and sends the input's text and outbox by the
// conversation's transfer mode, showing the newest message then.
Page {
    id: page
    objectName: "fileHelperPage"
    property deviceRecord device
    property bool isAllDevices: true

    background: Rectangle { color: Theme.background }

    FileHelperConversation {
        id: helper
        device: page.device
        isAllDevices: page.isAllDevices
    }
    CloudChatModel { // qmllint disable property
        id: messages
        chatSearchKey: helper.chatSearchKey
        // What went over the local network where nothing proved the device
        // stands among the messages, marked.
        lanPeerKey: page.isAllDevices ? "" : (page.device.did || "")
    }
    // The rows' document is made when the first message appears (an empty
    // conversation needs none of the message views) and kept.
    property Component rowComponent: null
    readonly property bool hasMessages: messages.count > 0
    onHasMessagesChanged: makeRows()
    function makeRows() {
        if (hasMessages && !rowComponent)
            rowComponent = Qt.createComponent(PCHome.viewUrl("widgets/FileHelperRow"))
    }

    Component.onCompleted: {
        makeRows()
        // The first sync shows no toast; one under way (the session's) serves.
        Qt.callLater(helper.open) // qmllint disable type
    }

    header: ToolBar {
        background: Rectangle { color: Theme.background }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 15
            anchors.rightMargin: 8
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    objectName: "fileHelperTitle"
                    Layout.fillWidth: true
                    text: helper.title
                    elide: Text.ElideRight
                    color: Theme.onBg
                    font.pixelSize: 16
                }
                Label {
                    objectName: "fileHelperSubtitle"
                    Layout.fillWidth: true
                    text: helper.subtitle
                    elide: Text.ElideRight
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 12
                }
            }
            RotatingWidget {
                implicitWidth: syncButton.implicitWidth
                implicitHeight: syncButton.implicitHeight
                turnTime: 1000
                spinning: helper.loading
                CustomIconButton {
                    id: syncButton
                    objectName: "fileHelperSync"
                    iconName: "refresh"
                    onClicked: helper.refresh(true)
                }
            }
            CustomIconButton {
                objectName: "fileHelperInfo"
                visible: !page.isAllDevices
                iconName: "infoOutline"
                tip: "会话信息"
                onClicked: Navigator.pushPage("ChatSettingPage", { device: page.device, own: true })
            }
            CustomIconButton {
                objectName: "fileHelperSettings"
                iconName: "settings"
                onClicked: Navigator.pushPage("FileHelperSettingsPage", {})
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                objectName: "fileHelperEmpty"
                anchors.centerIn: parent
                visible: messages.count === 0
                text: "没有记录"
                color: Theme.onSurfaceVariant
            }

            ConversationList {
                id: list
                objectName: "fileHelperList"
                anchors.fill: parent
                model: messages
                // What the rows take from the page.
                property FileHelperConversation conversation: helper
                property CloudChatModel chatModel: messages
                property deviceRecord device: page.device
                property bool isAllDevices: page.isAllDevices
                // The list's end (its oldest message) is at the top: reaching
                // it, or a drag or wheel up there, asks for older messages,
                // and a list too short to fill the view pages them in until
                // it does or the history ends.
                function pageIfShort() {
                    if (count === 0 || contentHeight >= height)
                        return
                    if (helper.hasMore && !helper.loading && !helper.paging)
                        Qt.callLater(helper.fillMore) // qmllint disable type
                    if (messages.lanHasMore)
                        Qt.callLater(messages.loadOlderLan) // qmllint disable type
                }
                // The account's older messages and the local network's.
                function olderPage() {
                    helper.loadMore()
                    messages.loadOlderLan()
                }
                // Rows arriving in a short list are no scroll: they only fill it.
                onAtYBeginningChanged: {
                    if (atYBeginning && count > 0) {
                        if (contentHeight > height)
                            olderPage()
                        else
                            pageIfShort()
                    }
                }
                onVerticalOvershootChanged: if (verticalOvershoot < 0 && count > 0) olderPage()
                onContentHeightChanged: pageIfShort()
                onHeightChanged: pageIfShort()
                Connections {
                    target: helper
                    function onPagingChanged() { list.pageIfShort() }
                    function onLoadingChanged() { list.pageIfShort() }
                    function onHasMoreChanged() { list.pageIfShort() }
                }
                WheelHandler {
                    blocking: false
                    onWheel: (event) => {
                        if (event.angleDelta.y > 0 && list.atYBeginning && list.count > 0)
                            list.olderPage()
                    }
                }

                // After a send the newest message shows, where the list was scrolled.
                property bool followNewest: false
                function showNewest() {
                    followNewest = true
                    positionViewAtBeginning()
                }
                onCountChanged: {
                    if (followNewest) {
                        followNewest = false
                        positionViewAtBeginning()
                    }
                }

                delegate: page.rowComponent
            }
        }

        ChatInput {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.bottomMargin: 8
            device: page.device
            isCloudChat: true
            isAllDevices: helper.receiverDid === "all"
            chatSearchKey: helper.chatSearchKey
            sendHandler: (text, mode) => {
                const sent = helper.send(text, mode)
                if (sent)
                    list.showNewest()
                return sent
            }
        }
    }
}
