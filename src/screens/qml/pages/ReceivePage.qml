import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// Answers an incoming offer: who sends what, then accept, choose or decline;
// a single text is shown in full to be copied, opened or closed.
Page {
    id: page
    objectName: "receivePage"
    property int navId
    property var navArgs: ({})

    readonly property receiveView view: ReceiveOffer.state

    // The offered text, taken once when the page is first shown (hasMessage:
    // the offer is a single text, which may be empty).
    property string message
    property bool hasMessage: false
    property bool isLink: false
    property bool showFullIp: false
    // The offer was taken (its files chosen, each under its own name).
    property bool started: false
    readonly property bool compact: hasMessage && page.Window.height < 600
    readonly property int fileCount: view.fileCount || 0

    // The back action declines the offer; the navigator then removes the page.
    function handleBack() {
        ReceiveActions.declineOnBack()
        return false
    }

    function start() {
        if (!view.hasSession)
            return
        ReceiveActions.start()
        const text = view.message
        const single = text !== undefined && text !== null
        page.message = single ? text : ""
        page.isLink = single && view.messageIsLink
        page.hasMessage = single
        page.started = true
    }

    Component.onCompleted: Qt.callLater(start) // qmllint disable type

    background: Rectangle { color: Theme.bg }

    // What stays visible while the page goes after its session was dropped.
    Label {
        visible: !page.view.hasSession
        text: "test"
        color: Theme.onBg
    }

    ColumnLayout {
        id: content
        visible: page.view.hasSession
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.topMargin: page.compact ? 20 : 30
        anchors.bottomMargin: page.compact ? 20 : 30
        width: Math.min(550, parent.width - 40)
        spacing: 12

        DeviceIcon {
            objectName: "receiveDeviceIcon"
            visible: !page.compact
            Layout.alignment: Qt.AlignHCenter
            deviceModel: page.view.senderModel === undefined ? null : page.view.senderModel
            deviceType: page.view.senderType || "unknown"
        }

        Label {
            objectName: "receiveSenderAlias"
            Layout.fillWidth: true
            text: page.view.senderAlias || ""
            color: Theme.onBg
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: page.compact ? 32 : 48
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 10
            elide: Text.ElideNone
            wrapMode: Text.NoWrap
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 10
            DeviceBadge {
                objectName: "receiveAddressBadge"
                textColor: Theme.onSecondaryContainer
                label: page.showFullIp ? (page.view.senderIp || "") : "#" + (page.view.senderShortId || "")
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: page.showFullIp = !page.showFullIp
                }
            }
            DeviceBadge {
                objectName: "receiveModelBadge"
                visible: page.view.senderModel !== undefined && page.view.senderModel !== null
                textColor: Theme.onSecondaryContainer
                label: page.view.senderModel || ""
            }
        }

        Label {
            objectName: "receiveSenderNotice"
            visible: text !== ""
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.error
            text: page.view.senderNotice
        }

        Label {
            objectName: "receiveOfferSentence"
            // it counts the files chosen, which are known once the offer was taken
            visible: !page.hasMessage && page.started
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.onBg
            font.pixelSize: 22
            text: page.fileCount === 1
                  ? qsTranslate("receivePage", "想要发送给你一个文件。")
                  : qsTranslate("receivePage", "想要发送给你 ") + page.fileCount + qsTranslate("receivePage", " 个文件。")
        }

        ScrollView {
            visible: !page.hasMessage
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            Label {
                objectName: "receiveFileList"
                width: content.width
                wrapMode: Text.Wrap
                font.pixelSize: 15
                color: Theme.onBg
                text: (page.view.fileListText || "")
                      + (page.view.fileListTruncated ? qsTranslate("receivePage", "...最多显示 200 个文件") : "")
            }
        }

        Label {
            objectName: "receiveMessageHeading"
            visible: page.hasMessage
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            color: Theme.onBg
            font.pixelSize: page.compact ? 15 : 22
            text: page.isLink ? qsTranslate("receivePage", "发送给你了一个链接：")
                              : qsTranslate("receivePage", "发送给你了一条消息：")
        }

        Rectangle {
            visible: page.hasMessage
            Layout.fillWidth: true
            Layout.preferredHeight: 100
            radius: Theme.radius
            color: Theme.cardColorWithElevation
            ScrollView {
                anchors.fill: parent
                anchors.margins: 10
                clip: true
                TextArea {
                    objectName: "receiveMessageText"
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: Theme.onBg
                    background: null
                    text: page.message
                }
            }
        }

        Row {
            visible: page.hasMessage
            Layout.alignment: Qt.AlignHCenter
            spacing: 20
            ReceiveButton {
                objectName: "receiveCopyButton"
                text: qsTranslate("general", "复制")
                onClicked: ReceiveActions.copyMessage(page.message)
            }
            ReceiveButton {
                objectName: "receiveOpenButton"
                visible: page.isLink
                filled: true
                text: qsTranslate("general", "打开")
                onClicked: ReceiveActions.openLink(page.message)
            }
        }

        Item {
            visible: page.hasMessage
            Layout.fillHeight: true
        }

        // The bottom area.
        ReceiveButton {
            objectName: "receiveOptionsButton"
            visible: page.view.waiting && !page.hasMessage
            Layout.alignment: Qt.AlignHCenter
            iconName: "settings"
            text: qsTranslate("receiveOptionsPage", "设置")
            onClicked: Navigator.pushPage("ReceiveOptionsPage", {})
        }

        ColumnLayout {
            visible: page.view.canceledBySender
            Layout.alignment: Qt.AlignHCenter
            spacing: 10
            Label {
                objectName: "receiveCanceledText"
                Layout.alignment: Qt.AlignHCenter
                text: qsTranslate("receivePage", "发送者取消了请求。")
                color: "orange"
            }
            ReceiveButton {
                objectName: "receiveCloseCanceledButton"
                Layout.alignment: Qt.AlignHCenter
                iconName: "check"
                text: qsTranslate("general", "关闭")
                onClicked: ReceiveActions.closeCanceled()
            }
        }

        Row {
            visible: !page.view.canceledBySender && !page.hasMessage
            Layout.alignment: Qt.AlignHCenter
            spacing: 20
            ReceiveButton {
                objectName: "receiveDeclineButton"
                filled: true
                fillColor: Theme.error
                iconName: "close"
                text: qsTranslate("general", "拒绝")
                onClicked: ReceiveActions.decline()
            }
            ReceiveButton {
                objectName: "receiveAcceptButton"
                filled: true
                iconName: "check"
                enabled: !page.view.selectionEmpty
                text: qsTranslate("general", "接受")
                onClicked: ReceiveActions.accept()
            }
        }

        ReceiveButton {
            objectName: "receiveCloseMessageButton"
            visible: !page.view.canceledBySender && page.hasMessage
            Layout.alignment: Qt.AlignHCenter
            iconName: "close"
            text: qsTranslate("general", "关闭")
            onClicked: ReceiveActions.closeMessage()
        }
    }
}
