import QtQuick
import QtQuick.Controls
import Qinghedu

// The content of a text file, read once when the page is built. The header
// copies the text once it has been read, and shows the file selected in the
// file manager (the desktop has no share sheet).
Page {
    id: page
    objectName: "textTilePreviewPage"
    property int navId
    property var navArgs: ({})
    readonly property string filePath: page.navArgs && page.navArgs.filePath ? String(page.navArgs.filePath) : ""
    readonly property bool ready: file.status === TextFileLoader.Ready

    background: Rectangle { color: Theme.bg }

    TextFileLoader { id: file }
    Component.onCompleted: file.load(page.filePath)

    header: TextPageHeader {
        title: qsTranslate("textViews", "查看文本文件")
        backName: "textTilePreviewBack"
        TextPageAction {
            objectName: "textTilePreviewCopy"
            iconName: "copy"
            onClicked: {
                if (!page.ready)
                    return
                ClipboardText.copy(file.text)
                GlobalOverlay.showToast(qsTranslate("textViews", "复制成功"))
            }
        }
        TextPageAction {
            objectName: "textTilePreviewShare"
            iconName: "share"
            onClicked: {
                if (page.filePath.length === 0 || file.status === TextFileLoader.Missing)
                    return
                const slash = page.filePath.lastIndexOf("/")
                DesktopFiles.openFolder(page.filePath.substring(slash + 1), page.filePath.substring(0, slash + 1))
            }
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth
        TextEdit {
            id: body
            objectName: "textTilePreviewText"
            x: 15
            topPadding: 15
            bottomPadding: 15
            width: scroll.availableWidth - 30
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            persistentSelection: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font.pixelSize: 16
            color: Theme.onBg
            selectionColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.3)
            selectedTextColor: Theme.onBg
            text: {
                switch (file.status) {
                case TextFileLoader.Ready: return file.text
                case TextFileLoader.Missing: return qsTranslate("textViews", "文件不存在")
                case TextFileLoader.Failed: return qsTranslate("textViews", "数据加载失败")
                default: return ""
                }
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: (point) => menu.popup(body, point.position.x, point.position.y)
            }
        }
    }

    TextSelectionMenu {
        id: menu
        edit: body
    }
}
