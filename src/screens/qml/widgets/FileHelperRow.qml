import QtQuick
import QtQuick.Controls
import Qinghedu

// One row of the file-helper conversation's list: the message, under a date
// header when it is more than 15 minutes apart from the older one above it,
// and under a note where the cloud holds messages of its millisecond that
// it does not list (above the oldest held message of that millisecond). An
// item of the local-network history exchanged where nothing proved the
// device is drawn the same way, with its mark.
// The page makes this document the first time the list has a message, so an
// empty conversation loads none of the message views.
Column {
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
    required property string statusText
    required property list<cloudChatFile> files
    required property string hiddenNote
    required property bool isLan
    required property string originText
    // Apart from the older message above it by more than 15
    // minutes: a date header; by less than a minute: grouped.
    readonly property real gap: chatModel ? (chatModel.count, chatModel.gapToOlder(index)) : 0
    // The conversation's own parts, carried by the list.
    readonly property Item list: ListView.view
    readonly property FileHelperConversation conversation: list ? list.conversation : null // qmllint disable type
    readonly property CloudChatModel chatModel: list ? list.chatModel : null // qmllint disable type
    property deviceRecord device
    Binding on device { when: row.list !== null; value: row.list.device } // qmllint disable type
    readonly property bool isAllDevices: list ? list.isAllDevices : true // qmllint disable type
    width: list ? list.width : 0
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
    Label {
        objectName: "fileHelperHiddenNote"
        visible: row.hiddenNote !== ""
        width: parent.width
        topPadding: 8
        bottomPadding: 8
        leftPadding: 15
        rightPadding: 15
        text: row.hiddenNote
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.onSurfaceVariant
        font.pixelSize: 12
    }
    ImCustomMessageWidget {
        objectName: "imMessage_" + row.msgId
        width: parent.width
        conversation: row.conversation
        chatModel: row.chatModel
        device: row.device
        isAllDevices: row.isAllDevices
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
        statusText: row.statusText
        files: row.files
        isLan: row.isLan
        originText: row.originText
    }
}
