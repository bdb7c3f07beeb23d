import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// One item of a local-network conversation, on its author's side: a text,
// an image, a video or another file (the roles of LocalChatModel). Texts
// open in the text viewer; images and videos in the conversation's gallery;
// text files in the text-file viewer. A sent text shows dots while it is on
// its way; a sent text or file shows a retry button when it failed, and a
// file "已取消" when its upload was cancelled. A received text or file whose
// sender could not be proven to be this device says so, with where it came
// from.
Item {
    id: view
    property deviceRecord device
    property LocalChatModel chatModel: null
    property string messageId
    property bool isSender: false
    property int kind: MessageKind.Text
    property string text
    property string fileName
    property string filePath
    property bool opensAsText: false
    property bool isApk: false
    property bool savedToGallery: false
    // How its sending stands (MessageStatus), and what the model says follows.
    property int status: MessageStatus.Sent
    property bool canRetry: false
    property bool isSending: false
    property string statusText
    property string originText
    readonly property color bubbleColor: isSender ? Theme.primaryContainer : Theme.secondaryContainer
    readonly property color inBubbleColor: Theme.onSecondaryContainer
    // A message takes at most this share of the list's width.
    property real maxWidth: width * 0.72

    implicitHeight: content.implicitHeight

    function openGallery() {
        Navigator.pushPage("MediaGalleryPage", { entries: chatModel ? chatModel.mediaEntries() : [], startId: messageId })
    }
    function openText() { Navigator.pushPage("TextPreviewPage", { text: view.text }) }

    ColumnLayout {
        id: content
        width: parent.width
        spacing: 0

        Loader {
            id: loader
            Layout.alignment: view.isSender ? Qt.AlignRight : Qt.AlignLeft
            Layout.maximumWidth: view.maxWidth
            sourceComponent: view.kind === MessageKind.Text ? textView
                           : view.kind === MessageKind.Image ? imageView
                           : view.kind === MessageKind.Video ? videoView : fileView
        }

        Label {
            objectName: "messageOrigin_" + view.messageId
            Layout.alignment: view.isSender ? Qt.AlignRight : Qt.AlignLeft
            Layout.leftMargin: 12
            Layout.maximumWidth: view.maxWidth
            visible: view.originText !== ""
            text: view.originText
            elide: Text.ElideRight
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }

        MessageSendState {
            Layout.fillWidth: true
            namePrefix: "message"
            messageId: view.messageId
            canRetry: view.canRetry
            isSending: view.isSending
            note: view.statusText
            onRetryClicked: LocalChat.resend(view.device, view.messageId)
        }
    }

    // The message menu: a secondary click or a long press anywhere on it.
    // Above the message, taking only the secondary button. Its entries come
    // from UnifyFileMenu each time it opens, so they follow the message.
    MouseArea {
        anchors.fill: parent
        z: 1
        acceptedButtons: Qt.RightButton
        onClicked: (mouse) => messageMenu.openAt(mouse.x, mouse.y)
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onLongPressed: messageMenu.openAt(point.position.x, point.position.y)
    }
    // Made the first time it opens (every message has one), then kept.
    Loader {
        id: messageMenu
        property list<menuEntry> entries
        active: false
        function openAt(x, y) {
            entries = UnifyFileMenu.menuItems(view.messageId)
            if (entries.length === 0)
                return
            active = true
            item.popup(view, x, y) // qmllint disable type
        }
        source: PCHome.viewUrl("widgets/EntryMenu")
        onLoaded: {
            item.name = "messageMenu" // qmllint disable type
            item.entries = Qt.binding(() => messageMenu.entries) // qmllint disable type
            item.chosen.connect((id) => UnifyFileMenu.trigger(id, view.messageId)) // qmllint disable type
        }
    }

    Component {
        id: textView
        MessageTextBubble {
            isSender: view.isSender
            color: view.bubbleColor
            maxWidth: view.maxWidth
            textName: "messageText_" + view.messageId
            text: view.text
            menuItems: [{ id: "delete", text: "删除消息" }, { id: "copyAll", text: "复制全文" }]
            onOpenRequested: view.openText()
            onMenuItemChosen: (id) => UnifyFileMenu.trigger(id === "copyAll" ? "copy" : id, view.messageId)
        }
    }

    Component {
        id: imageView
        Item {
            objectName: "messageImage_" + view.messageId
            implicitWidth: view.filePath === "" || image.status === Image.Error ? missing.implicitWidth : 200
            implicitHeight: view.filePath === "" || image.status === Image.Error ? missing.implicitHeight
                                                                                 : Math.max(40, image.paintedHeight)
            Label {
                id: missing
                visible: view.filePath === "" || image.status === Image.Error
                padding: 10
                wrapMode: Text.WrapAnywhere
                width: Math.min(implicitWidth, view.maxWidth)
                color: Theme.onBg
                text: view.filePath === ""
                      ? (view.savedToGallery ? "文件已保存到相册，图片名称：" : "图片不存在，图片名称：") + view.fileName
                      : "图片加载失败，路径是：" + view.filePath
            }
            Rectangle {
                id: frame
                visible: !missing.visible
                width: 200
                height: image.paintedHeight
                radius: 16
                clip: true
                color: "transparent"
                Image {
                    id: image
                    width: 200
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    sourceSize.width: 400
                    source: view.filePath !== "" ? "file://" + view.filePath : ""
                }
            }
            TapHandler {
                cursorShape: Qt.PointingHandCursor
                onTapped: view.openGallery()
            }
        }
    }

    Component {
        id: videoView
        CustomBubble {
            isSender: view.isSender
            color: view.bubbleColor
            limitWidth: view.maxWidth - 24
            RowLayout {
                objectName: "messageVideo_" + view.messageId
                spacing: 8
                AppIcon { name: "videocam"; color: view.inBubbleColor; size: 24 }
                Label {
                    Layout.maximumWidth: view.maxWidth - 60
                    text: view.filePath
                    wrapMode: Text.WrapAnywhere
                    color: view.inBubbleColor
                }
            }
            TapHandler {
                cursorShape: Qt.PointingHandCursor
                onTapped: view.openGallery()
            }
        }
    }

    Component {
        id: fileView
        CustomBubble {
            isSender: view.isSender
            color: view.bubbleColor
            limitWidth: view.maxWidth - 24
            RowLayout {
                objectName: "messageFile_" + view.messageId
                spacing: 8
                AppIcon { name: view.isApk ? "android" : "file"; color: view.inBubbleColor; size: 24 }
                Label {
                    Layout.maximumWidth: view.maxWidth - 60
                    text: view.fileName
                    wrapMode: Text.WrapAnywhere
                    color: view.inBubbleColor
                }
            }
            HoverHandler {
                cursorShape: view.opensAsText ? Qt.PointingHandCursor : Qt.SizeAllCursor
            }
            TapHandler {
                // A text file opens in the viewer; other files are reached
                // through the message menu.
                onTapped: {
                    if (view.opensAsText)
                        Navigator.pushPage("TextTilePreviewPage", { filePath: view.filePath })
                }
            }
        }
    }
}
