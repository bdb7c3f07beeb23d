import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu.State
import Qinghedu

// One message of a file-helper conversation (the roles of CloudChatModel):
// a text in its bubble with its send state, or the files of a file message
// with their transfer states. A failed own message offers "发送失败，点击重试".
Item {
    id: view
    property var conversation: null // FileHelperConversation
    property var chatModel: null    // CloudChatModel
    property var device: ({})
    property bool isAllDevices: false
    property string msgId
    property int msgType: 0
    property int sourceType: 0
    property string text
    property var timestamp
    property string senderDeviceId
    property int status: 1
    property var files: []
    readonly property var navigator: Providers.watch("navigatorProvider")
    readonly property var overlay: Providers.watch("overlayProvider")
    // In the all-devices conversation every message is on the own side.
    readonly property bool isSender: isAllDevices || senderDeviceId === "" || senderDeviceId !== device.did
    readonly property bool isRemote: sourceType === 0
    readonly property color bubbleColor: isSender ? Theme.primaryContainer : Theme.secondaryContainer
    property real maxWidth: width * 0.72
    readonly property real totalSize: files.reduce((sum, f) => sum + (f.fileSize || 0), 0)

    implicitHeight: content.implicitHeight

    function toast(text) { if (view.overlay) view.overlay.showToast(text) }
    function openText() { navigator.pushPage("TextPreviewPage", { text: view.text }) }

    function showAllFiles() {
        navigator.openDialog("ImAllFilesDialog", { chatModel: view.chatModel, msgId: view.msgId,
                                                   isSender: view.isSender, isRemote: view.isRemote })
    }

    function downloadAll() {
        let count = 0
        for (const f of view.files) {
            if ((f.state === 4 || f.state === 3) && chatModel.downloadFile(f.fileId))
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
            sourceComponent: view.msgType === 0 ? textView : fileView
        }

        // The send state of a message.
        Item {
            Layout.fillWidth: true
            visible: view.status === -1 || view.status === 0
            implicitHeight: visible ? 24 : 0
            CustomIconButton {
                objectName: "imMessageRetry_" + view.msgId
                anchors.right: parent.right
                anchors.rightMargin: 16
                visible: view.status === -1
                iconName: "error"
                iconColor: Theme.error
                tip: "发送失败，点击重试"
                onClicked: view.conversation.retry(view.msgId)
            }
            Row {
                objectName: "imMessageSending_" + view.msgId
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                visible: view.status === 0
                spacing: 3
                Repeater {
                    model: 3
                    delegate: Rectangle {
                        required property int index
                        width: 5
                        height: 5
                        radius: 2.5
                        color: Theme.onBackground
                        SequentialAnimation on y {
                            running: view.status === 0
                            loops: Animation.Infinite
                            PauseAnimation { duration: index * 120 }
                            NumberAnimation { from: 0; to: -4; duration: 200 }
                            NumberAnimation { from: -4; to: 0; duration: 200 }
                            PauseAnimation { duration: (2 - index) * 120 }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: textView
        CustomBubble {
            isSender: view.isSender
            color: view.bubbleColor
            limitWidth: view.maxWidth - 24
            TextPreviewWidget {
                objectName: "imMessageText_" + view.msgId
                text: view.text
                maxLines: 20
                overflowText: "更多"
                overflowBackground: view.bubbleColor
                menuItems: [{ id: "copyAll", text: "复制全文" }, { id: "delete", text: "删除消息" }]
                onOverflowClicked: view.openText()
                onMenuItemChosen: (id) => {
                    if (id === "delete") {
                        view.chatModel.deleteMessage(view.msgId)
                    } else if (view.text === "") {
                        view.toast("剪贴板无内容")
                    } else {
                        Providers.watch("clipboardNotifier").copyText(view.text)
                        view.toast("已复制！")
                    }
                }
                TapHandler {
                    onDoubleTapped: view.openText()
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
                            text: view.sourceType === 1 ? "局域网" : "广域网"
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
                        visible: view.sourceType !== 1
                        font.pixelSize: 12
                        color: Theme.primary
                        text: "下载全部"
                        TapHandler { onTapped: view.downloadAll() }
                    }
                }
                Repeater {
                    model: view.files.slice(0, 10)
                    delegate: ImFileItemWidget {
                        required property var modelData
                        Layout.fillWidth: true
                        file: modelData
                        files: view.files
                        chatModel: view.chatModel
                        msgId: view.msgId
                        isSender: view.isSender
                        isRemote: view.isRemote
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
