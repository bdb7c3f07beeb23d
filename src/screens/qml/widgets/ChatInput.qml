import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The input at the bottom of a conversation: in a file-helper conversation
// the presence and transfer-mode row, then the pickers, the outbox strip and
// the text field with "发送". Enter sends; Enter with Alt, Control, Meta or
// Shift adds a line break at the end. It hands the text and the
// conversation's mode to `sendHandler(text, mode)`, which takes the outbox
// and answers whether anything was sent.
ColumnLayout {
    id: input
    objectName: "chatInput"
    property deviceRecord device
    property var sendHandler: null
    property bool isCloudChat: false
    property bool isAllDevices: false
    property string chatSearchKey: ""
    property string hoveredPath: ""
    spacing: 0

    // The field keeps a text that the handler refused (it says why).
    function send() {
        const text = field.text
        if (text.trim() === "" && Outbox.count === 0)
            return
        if (input.sendHandler && !input.sendHandler(text, modes.currentMode)) // qmllint disable type
            return
        field.text = ""
    }

    function showTransferModeMenu() {
        Navigator.openDialog("TransferModeDialog", { isCloudChat: input.isCloudChat,
                                       isAllDevices: input.isAllDevices, chatSearchKey: input.chatSearchKey })
    }

    ChatTransferModes {
        id: modes
        isCloudChat: input.isCloudChat
        isAllDevices: input.isAllDevices
        chatSearchKey: input.chatSearchKey
        fingerprint: input.device.fingerprint || ""
        did: input.device.did || ""
    }

    function pick(option) {
        if (option === "file")
            LocalChat.pickFiles(qsTranslate("filePicker", "文件"))
        else if (option === "folder")
            folderDialog.open()
        else if (option === "clipboard")
            LocalChat.sendClipboard(input.device)
    }

    // Made when first asked for.
    Loader {
        id: folderDialog
        active: false
        asynchronous: false
        source: PCHome.viewUrl("widgets/ChatFolderDialog")
        function open() {
            active = true
            item.open() // qmllint disable type
        }
    }

    // Presence on the local network and in the cloud, and the transfer mode.
    Rectangle {
        objectName: "chatInputModeRow"
        visible: input.isCloudChat
        Layout.fillWidth: true
        implicitHeight: modeRow.implicitHeight + 4
        color: Theme.background
        RowLayout {
            id: modeRow
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            anchors.topMargin: 2
            anchors.bottomMargin: 2
            spacing: 4
            readonly property color onlineColor: "#4caf50"
            readonly property color lanColor: modes.lanOnline ? onlineColor : "grey"
            readonly property color cloudColor: modes.cloudOnline ? onlineColor : "grey"
            AppIcon { name: "wifi"; size: 16; color: modeRow.lanColor }
            Label {
                objectName: "chatInputLanPresence"
                text: modes.lanPresence
                color: modeRow.lanColor
            }
            Item { implicitWidth: 12 }
            AppIcon { name: "cloud"; size: 16; color: modeRow.cloudColor }
            Label {
                objectName: "chatInputCloudPresence"
                text: modes.cloudPresence
                color: modeRow.cloudColor
            }
            Item { Layout.fillWidth: true }
            AbstractButton {
                objectName: "chatInputModeButton"
                implicitWidth: modeContent.implicitWidth
                implicitHeight: modeContent.implicitHeight
                onClicked: input.showTransferModeMenu()
                contentItem: RowLayout {
                    id: modeContent
                    spacing: 0
                    Label {
                        objectName: "chatInputModeLabel"
                        text: "传输方式：" + modes.currentLabel
                        color: Theme.onBg
                    }
                    AppIcon { name: "arrowDropDown"; size: 20; color: Theme.onBg }
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
        }
    }

    // What makes the other device verified, while the local network is
    // closed to it for want of that.
    Label {
        objectName: "chatInputLanHint"
        visible: input.isCloudChat && modes.lanHint !== ""
        Layout.fillWidth: true
        Layout.leftMargin: 8
        Layout.rightMargin: 8
        text: modes.lanHint
        wrapMode: Text.Wrap
        color: Theme.onSurfaceVariant
        font.pixelSize: 12
    }

    RowLayout {
        Layout.topMargin: 4
        Layout.leftMargin: 4
        spacing: 2
        Repeater {
            model: DesktopFiles.pickerOptions(true, false)
            delegate: CustomIconButton {
                required property choice modelData
                objectName: "chatInputPicker_" + modelData.value
                iconName: modelData.value === "file" ? "file" : modelData.value === "folder" ? "folder" : "clipboard"
                iconColor: Theme.secondary
                tip: modelData.text
                onClicked: input.pick(modelData.value)
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: box.implicitHeight + 16
        color: "transparent"
        border.width: 1
        border.color: Theme.secondaryContainer
        radius: 5

        ColumnLayout {
            id: box
            anchors.fill: parent
            anchors.margins: 8
            spacing: 6

            // The outbox strip, made while the outbox holds something.
            Loader {
                Layout.fillWidth: true
                active: Outbox.count > 0
                visible: active
                sourceComponent: RowLayout {
                    objectName: "chatInputOutbox"
                    spacing: 4
                    ListView {
                        id: strip
                        objectName: "chatInputOutboxList"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 48
                        orientation: ListView.Horizontal
                        spacing: 2
                        clip: true
                        model: Outbox.model
                        delegate: Item {
                            id: thumb
                            required property int index
                            required property outboxEntry entry
                            width: 48
                            height: 48
                            HoverHandler {
                                id: hover
                                onHoveredChanged: input.hoveredPath = hovered ? thumb.entry.path : ""
                            }
                            ToolTip.visible: hover.hovered
                            ToolTip.text: thumb.entry.name + "\n" + thumb.entry.sizeText
                            ToolTip.delay: 300
                            CrossFileThumbnail {
                                anchors.fill: parent
                                entry: thumb.entry
                            }
                            CustomIconButton {
                                objectName: "chatInputOutboxRemove" + thumb.index
                                anchors.centerIn: parent
                                visible: hover.hovered && input.hoveredPath === thumb.entry.path
                                iconName: "close"
                                iconColor: Theme.error
                                onClicked: Outbox.removeAt(thumb.index)
                            }
                        }
                    }
                    CustomIconButton {
                        objectName: "chatInputWebShare"
                        iconName: "share"
                        // The web-send page comes with web send.
                        enabled: PCHome.viewUrl("pages/WebSendPage").toString() !== "" // qmllint disable type
                        tip: enabled ? "网页分享" : "暂不可用"
                        onClicked: Navigator.pushPage("WebSendPage", { files: Outbox.entries })
                    }
                    CustomIconButton {
                        objectName: "chatInputEditOutbox"
                        iconName: "edit"
                        onClicked: Navigator.pushPage("SelectedFilesPage", {})
                    }
                    CustomIconButton {
                        objectName: "chatInputClearOutbox"
                        iconName: "deleteForever"
                        onClicked: Outbox.reset()
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ScrollView {
                    id: scroll
                    Layout.fillWidth: true
                    readonly property real lineHeight: fontMetrics.lineSpacing
                    Layout.preferredHeight: Math.min(Math.max(field.implicitHeight, lineHeight * 4 + 16), lineHeight * 8 + 16)
                    FontMetrics { id: fontMetrics; font: field.font }
                    TextArea {
                        id: field
                        objectName: "chatInputField"
                        placeholderText: "输入...按回车发送消息"
                        wrapMode: TextEdit.Wrap
                        topPadding: 8
                        bottomPadding: 8
                        selectByMouse: true
                        color: Theme.onBg
                        background: Rectangle { color: Theme.background }
                        Keys.onPressed: (event) => {
                            // The keypad's Enter is another key and reaches the field.
                            if (event.key !== Qt.Key_Return)
                                return
                            const modifiers = Qt.AltModifier | Qt.ControlModifier | Qt.MetaModifier | Qt.ShiftModifier
                            if (event.modifiers & modifiers) {
                                // Typing goes on on the new line.
                                field.text = field.text + "\n"
                                field.cursorPosition = field.length
                            } else
                                input.send()
                            event.accepted = true
                        }
                    }
                }
                Button {
                    objectName: "chatInputSend"
                    Layout.alignment: Qt.AlignBottom
                    text: "发送"
                    palette.button: Theme.primary
                    palette.buttonText: Theme.onPrimary
                    background: Rectangle { radius: 8; color: Theme.primary }
                    contentItem: Label {
                        text: "发送"
                        color: Theme.onPrimary
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: input.send()
                }
            }
        }
    }
}
