import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The conversation with one device of the local network: its timeline
// (texts and files in both directions, newest at the bottom, older ones
// loaded ten at a time as the list reaches its top) and the chat input.
// Texts go as direct messages, the outbox as a send session. A device that
// cannot prove itself now is said to be not verified, above the timeline.
Page {
    id: page
    objectName: "localChatPage"
    property deviceRecord device
    property string tag: ""

    background: Rectangle { color: Theme.background }

    LocalChatModel { // qmllint disable property
        id: timelineModel
        peerKey: LocalChat.peerKey(page.device)
    }

    header: ToolBar {
        background: Rectangle { color: Theme.background }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 15
            Label {
                objectName: "localChatTitle"
                Layout.fillWidth: true
                text: LocalChat.title(page.device)
                elide: Text.ElideRight
                color: Theme.onBg
                font.pixelSize: 18
            }
            CustomIconButton {
                objectName: "localChatSettings"
                iconName: "moreHoriz"
                onClicked: Navigator.pushPage("ChatSettingPage", { device: page.device })
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The device as listed now cannot prove it is the one of this
        // conversation (加密 switched off, a new address): what is sent goes
        // to that address.
        Label {
            objectName: "localChatUnverified"
            Layout.fillWidth: true
            Layout.leftMargin: 15
            Layout.rightMargin: 15
            visible: timelineModel.unverifiedNote !== ""
            text: timelineModel.unverifiedNote
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                objectName: "localChatEmpty"
                anchors.centerIn: parent
                visible: timelineModel.count === 0
                text: "没有记录"
                color: Theme.onSurfaceVariant
            }

            ConversationList {
                id: list
                objectName: "localChatList"
                anchors.fill: parent
                model: timelineModel
                // The list's end (its oldest shown item) is at the top: reaching
                // it, or a list too short to fill the view, shows ten more.
                function pageIfAtEnd() {
                    if (timelineModel.hasMore && (atYBeginning || contentHeight < height))
                        Qt.callLater(timelineModel.loadMore) // qmllint disable type
                }
                onAtYBeginningChanged: pageIfAtEnd()
                onContentHeightChanged: pageIfAtEnd()
                onHeightChanged: pageIfAtEnd()

                delegate: Column {
                    id: row
                    required property int index
                    required property string messageId
                    required property bool isSender
                    required property int kind
                    required property string text
                    required property string fileName
                    required property string filePath
                    required property bool opensAsText
                    required property bool isApk
                    required property bool savedToGallery
                    required property int status
                    required property bool canRetry
                    required property bool isSending
                    required property string statusText
                    required property string originText
                    required property string dateHeader
                    required property bool grouped
                    width: ListView.view.width
                    topPadding: row.grouped ? 0 : 6

                    Label {
                        objectName: "localChatDateHeader"
                        visible: row.dateHeader !== ""
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        topPadding: 12
                        bottomPadding: 6
                        font.pixelSize: 12
                        color: Theme.onSurfaceVariant
                        text: row.dateHeader
                    }
                    CustomMessageWidget {
                        objectName: "localChatMessage_" + row.messageId
                        width: parent.width
                        device: page.device
                        chatModel: timelineModel
                        messageId: row.messageId
                        isSender: row.isSender
                        kind: row.kind
                        text: row.text
                        fileName: row.fileName
                        filePath: row.filePath
                        opensAsText: row.opensAsText
                        isApk: row.isApk
                        savedToGallery: row.savedToGallery
                        status: row.status
                        canRetry: row.canRetry
                        isSending: row.isSending
                        statusText: row.statusText
                        originText: row.originText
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
            sendHandler: (text) => LocalChat.send(page.device, text)
        }
    }
}
