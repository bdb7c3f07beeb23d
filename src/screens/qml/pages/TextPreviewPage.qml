import QtQuick
import QtQuick.Controls
import Qinghedu

// The whole text of a message, selectable, with its links; the header copies it.
Page {
    id: page
    objectName: "textPreviewPage"
    property int navId
    property var navArgs: ({})
    readonly property string text: page.navArgs && page.navArgs.text !== undefined ? String(page.navArgs.text) : ""

    background: Rectangle { color: Theme.bg }

    header: TextPageHeader {
        title: qsTranslate("textViews", "查看文本")
        backName: "textPreviewBack"
        TextPageAction {
            objectName: "textPreviewCopy"
            iconName: "copy"
            onClicked: {
                ClipboardText.copy(page.text)
                GlobalOverlay.showToast(qsTranslate("textViews", "复制成功"))
            }
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth
        Item {
            width: scroll.availableWidth
            implicitHeight: body.height + 30
            TextPreviewWidget {
                id: body
                objectName: "textPreviewBody"
                y: 15
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, parent.width - 30)
                text: page.text
            }
        }
    }
}
