import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// One message of a file-helper conversation (the roles of CloudChatModel):
// a text in its bubble with its send state, or the files of a file message
// with their transfer states. A failed own message offers "发送失败，点击重试".
// One exchanged over the local network where nothing proved the device says
// so under it, with the address.
Item {
    id: view
    property FileHelperConversation conversation: null
    property CloudChatModel chatModel: null
    property deviceRecord device
    property bool isAllDevices: false
    property string msgId
    property int kind: MessageKind.Text
    // A message of the cloud, not a copy of a local-network exchange.
    property bool isRemote: true
    property string sourceText
    property bool canDownloadAll: true
    property string text
    property date timestamp
    property string senderDeviceId
    // How its sending stands (MessageStatus), and what the model says follows.
    property int status: MessageStatus.Sent
    property bool canRetry: false
    property bool isSending: false
    property string statusText // why its sending failed, when known
    property list<cloudChatFile> files
    // An item of the local-network history (exchanged where nothing proved
    // the device): its menus are that history's, and its mark says so.
    property bool isLan: false
    property string originText
    // In the all-devices conversation every message is on the own side.
    readonly property bool isSender: isAllDevices || senderDeviceId === "" || senderDeviceId !== device.did
    readonly property color bubbleColor: isSender ? Theme.primaryContainer : Theme.secondaryContainer
    property real maxWidth: width * 0.72
    readonly property real totalSize: {
        let sum = 0
        for (const f of files)
            sum += f.fileSize
        return sum
    }

    implicitHeight: content.implicitHeight

    function toast(text) { GlobalOverlay.showToast(text) }
    function openText() { Navigator.pushPage("TextPreviewPage", { text: view.text }) }

    function showAllFiles() {
        Navigator.openDialog("ImAllFilesDialog", { chatModel: view.chatModel, msgId: view.msgId,
                                                   isSender: view.isSender, isRemote: view.isRemote })
    }

    function downloadAll() {
        let count = 0
        for (const f of view.files) {
            if (f.downloadable && chatModel.downloadFile(f.fileId))
                ++count
        }
        toast(count === 0 ? "没有需要下载的文件" : "已添加" + count + "项下载任务")
    }

    ColumnLayout {
        id: content
        width: parent.width
        spacing: 0

        Loader {
            Layout.alignment: view.isSender ? Qt.AlignRight : Qt.AlignLeft
            Layout.maximumWidth: view.maxWidth
            sourceComponent: view.kind === MessageKind.Text ? textView : fileView
        }

        Label {
            objectName: "imMessageOrigin_" + view.msgId
            Layout.alignment: view.isSender ? Qt.AlignRight : Qt.AlignLeft
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.maximumWidth: view.maxWidth
            visible: view.originText !== ""
            text: view.originText
            elide: Text.ElideRight
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }

        MessageSendState {
            Layout.fillWidth: true
            namePrefix: "imMessage"
            messageId: view.msgId
            canRetry: view.canRetry
            isSending: view.isSending
            note: view.statusText
            onRetryClicked: view.conversation.retry(view.msgId)
        }
    }

    Component {
        id: textView
        MessageTextBubble {
            isSender: view.isSender
            color: view.bubbleColor
            maxWidth: view.maxWidth
            textName: "imMessageText_" + view.msgId
            text: view.text
            menuItems: [{ id: "copyAll", text: "复制全文" }, { id: "delete", text: "删除消息" }]
            onOpenRequested: view.openText()
            onMenuItemChosen: (id) => {
                if (id === "delete") {
                    view.chatModel.deleteMessage(view.msgId)
                } else if (view.text === "") {
                    view.toast("剪贴板无内容")
                } else {
                    Clipboard.copyText(view.text)
                    view.toast("已复制！")
                }
            }
        }
    }

    Component {
        id: fileView
        CustomBubble {
            isSender: view.isSender
            color: view.bubbleColor
            limitWidth: view.maxWidth - 24
            ColumnLayout {
                objectName: "imFileMessage_" + view.msgId
                width: Math.min(360, view.maxWidth - 24)
                spacing: 6
                RowLayout {
                    Layout.fillWidth: true
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            font.pixelSize: 12
                            color: Theme.onSurface
                            text: view.sourceText
                        }
                        Label {
                            objectName: "imFileTotal_" + view.msgId
                            font.pixelSize: 10
                            color: Theme.secondary
                            text: "总大小：" + (view.conversation ? view.conversation.readableSize(view.totalSize) : "")
                        }
                    }
                    Label {
                        objectName: "imDownloadAll_" + view.msgId
                        visible: view.canDownloadAll
                        font.pixelSize: 12
                        color: Theme.primary
                        text: "下载全部"
                        TapHandler { onTapped: view.downloadAll() }
                    }
                }
                Repeater {
                    model: view.files.slice(0, 10)
                    delegate: ImFileItemWidget {
                        required property cloudChatFile modelData
                        Layout.fillWidth: true
                        file: modelData
                        chatModel: view.chatModel
                        msgId: view.msgId
                        isSender: view.isSender
                        isRemote: view.isRemote
                        isLan: view.isLan
                    }
                }
                // More than ten files: the rest are in a sheet of them all.
                Label {
                    objectName: "imShowAllFiles_" + view.msgId
                    visible: view.files.length > 10
                    Layout.alignment: Qt.AlignHCenter
                    topPadding: 4
                    bottomPadding: 4
                    font.pixelSize: 14
                    color: Theme.primary
                    text: "查看全部"
                    TapHandler { onTapped: view.showAllFiles() }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        font.pixelSize: 12
                        color: Theme.onSurfaceVariant
                        text: view.files.length + "个文件"
                    }
                    Item { Layout.fillWidth: true }
                    Label {
                        font.pixelSize: 12
                        color: Theme.onSurfaceVariant
                        text: view.timestamp ? view.timestamp.toLocaleString(Qt.locale("zh_CN"), "yyyy年M月d日 dddd HH:mm") : ""
                    }
                }
            }
        }
    }
}
