import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The outbox: every entry with its thumbnail, name and size; open, edit a
// text, remove one or all, add files, a folder or a text.
Page {
    id: page
    objectName: "selectedFilesPage"
    property int navId
    property var navArgs: ({})

    function close() { Navigator.remove(page.navId) }

    function removeEntry(index) {
        const before = Outbox.count
        Outbox.removeAt(index)
        if (before === 1)
            page.close()
    }

    background: Rectangle { color: Theme.bg }

    header: ToolBar {
        background: Rectangle { color: Theme.bg }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "selectedFilesBack"
                contentItem: AppIcon { name: "arrowBack"; color: Theme.onBg }
                onClicked: Navigator.back()
            }
            Label {
                Layout.fillWidth: true
                text: "待发文件箱"
                color: Theme.onBg
                font.pixelSize: 20
            }
            ToolButton {
                objectName: "selectedFilesWebShare"
                contentItem: Label { text: "网页分享"; color: Theme.primary }
                onClicked: Navigator.pushPage("WebSendPage", { files: Outbox.entries })
            }
        }
    }

    ListView {
        id: list
        objectName: "selectedFilesList"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: Math.min(550, parent.width - 30)
        clip: true
        spacing: 10
        model: Outbox.model
        topMargin: 15
        bottomMargin: 15

        header: RowLayout {
            width: list.width
            height: implicitHeight + 10
            spacing: 0
            Item { implicitWidth: 5 }
            Column {
                Layout.fillWidth: true
                Label {
                    objectName: "selectedFilesCount"
                    text: qsTranslate("sendTab", "文件：") + Outbox.count
                    color: Theme.onBg
                }
                Label {
                    objectName: "selectedFilesSize"
                    text: qsTranslate("sendTab", "大小：") + Outbox.totalSizeText
                    color: Theme.onBg
                }
            }
            IconTextButton {
                objectName: "selectedFilesRemoveAll"
                raised: true
                text: qsTranslate("selectedFilesPage", "全部删除")
                onClicked: {
                    Outbox.reset()
                    page.close()
                }
            }
        }

        delegate: Pane {
            id: row
            required property int index
            required property string path
            required property string title
            required property string sizeText
            required property bool isText
            // The whole row, for the thumbnail.
            required property outboxEntry entry
            objectName: "selectedFilesRow_" + index
            width: list.width
            padding: 10
            implicitHeight: rowContent.implicitHeight + topPadding + bottomPadding
            background: Rectangle { color: Theme.cardColorWithElevation; radius: Theme.radius }

            MouseArea {
                anchors.fill: parent
                enabled: row.path !== ""
                onClicked: DesktopFiles.openFile(row.path)
            }

            RowLayout {
                id: rowContent
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 10
                CrossFileThumbnail { entry: row.entry }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "selectedFilesTitle_" + row.index
                        Layout.fillWidth: true
                        text: row.title
                        color: Theme.onBg
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        wrapMode: Text.NoWrap
                    }
                    Label {
                        text: row.sizeText
                        color: Theme.onSurfaceVariant
                        font.pixelSize: 12
                    }
                }
                ToolButton {
                    objectName: "selectedFilesEdit_" + row.index
                    visible: row.isText
                    contentItem: AppIcon { name: "edit"; color: Theme.primary; size: 20 }
                    onClicked: Outbox.editText(row.index)
                }
                ToolButton {
                    objectName: "selectedFilesDelete_" + row.index
                    contentItem: AppIcon { name: "delete"; color: Theme.primary; size: 20 }
                    onClicked: page.removeEntry(row.index)
                }
            }
        }
    }
}
