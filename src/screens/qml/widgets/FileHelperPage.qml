import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The file-helper conversation: with one own device, or with all of the
// account's devices. It syncs from the cloud when it opens and on the sync
// button, pages older messages in as the list reaches its top, and sends the
// input's text and outbox by the conversation's transfer mode.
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
    }

    // The first sync shows no toast.
    Component.onCompleted: Qt.callLater(helper.refresh, false) // qmllint disable type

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
                onAtYBeginningChanged: if (atYBeginning && count > 0 && contentHeight > height) helper.loadMore()

                delegate: Column {
                    id: row
                    required property int index
                    required property string msgId
                    required property int kind
                    required property bool isRemote
                    required property string sourceText
                    required property bool canDownloadAll
                    required property string text
                    required property date timestamp
                    required property string senderDeviceId
                    required property int status
                    required property bool canRetry
                    required property bool isSending
                    required property list<cloudChatFile> files
                    // Apart from the older message above it by more than 15
                    // minutes: a date header; by less than a minute: grouped.
                    readonly property real gap: messages.count, messages.gapToOlder(index)
                    width: ListView.view.width
                    topPadding: gap < 60000 ? 0 : 6

                    Label {
                        objectName: "fileHelperDateHeader"
                        visible: row.gap > 900000
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        topPadding: 12
                        bottomPadding: 6
                        font.pixelSize: 12
                        color: Theme.onSurfaceVariant
                        text: row.timestamp ? row.timestamp.toLocaleString(Qt.locale("zh_CN"), "yyyy年M月d日 HH:mm") : ""
                    }
                    ImCustomMessageWidget {
                        objectName: "imMessage_" + row.msgId
                        width: parent.width
                        conversation: helper
                        chatModel: messages
                        device: page.device
                        isAllDevices: page.isAllDevices
                        msgId: row.msgId
                        kind: row.kind
                        isRemote: row.isRemote
                        sourceText: row.sourceText
                        canDownloadAll: row.canDownloadAll
                        text: row.text
                        timestamp: row.timestamp
                        senderDeviceId: row.senderDeviceId
                        status: row.status
                        canRetry: row.canRetry
                        isSending: row.isSending
                        files: row.files
                    }
                }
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
            sendHandler: (text, mode) => helper.send(text, mode)
        }
    }
}
