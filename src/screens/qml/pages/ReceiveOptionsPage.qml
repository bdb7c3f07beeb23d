import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Qinghedu

// Refines a waiting offer: the folder of this session, which files to take
// and under which names. Every change goes straight into the session or the
// selection; the back action returns to the receive page.
Page {
    id: page
    objectName: "receiveOptionsPage"
    property int navId
    property var navArgs: ({})

    readonly property receiveView view: ReceiveOffer.state

    background: Rectangle { color: Theme.bg }
    palette.buttonText: Theme.onBg
    palette.windowText: Theme.onBg

    header: ToolBar {
        visible: page.view.hasSession
        background: Rectangle { color: Theme.bg }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "receiveOptionsBack"
                contentItem: AppIcon { name: "arrowBack"; color: Theme.onBg }
                onClicked: Navigator.back()
            }
            Label {
                text: qsTranslate("receiveOptionsPage", "设置")
                color: Theme.onBg
                font.pixelSize: 20
                Layout.fillWidth: true
            }
        }
    }

    FolderDialog {
        id: folderDialog
        currentFolder: DesktopFiles.dialogFolder(page.view.destinationDirectory || "")
        onAccepted: ReceiveActions.setDestination(DesktopFiles.localPath(selectedFolder))
    }

    ReceiveFileRows { id: fileRows } // qmllint disable property

    // The list makes rows only for the files in view, so that an offer of
    // thousands of files opens at once.
    ListView {
        id: list
        objectName: "receiveOptionsList"
        visible: page.view.hasSession
        anchors.fill: parent
        clip: true
        model: fileRows
        spacing: 10
        topMargin: 20
        bottomMargin: 20
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        readonly property real columnWidth: Math.min(550, page.width - (page.width >= 800 ? 0 : 30))
        readonly property real columnX: (width - columnWidth) / 2

        header: ColumnLayout {
            x: list.columnX
            width: list.columnWidth
            spacing: 10

            RowLayout {
                spacing: 10
                Label {
                    text: qsTranslate("settingsTab.receive", "保存目录")
                    color: Theme.onBg
                    font.pixelSize: 22
                }
                CustomIconButton {
                    objectName: "receiveOptionsFolderEdit"
                    iconName: "edit"
                    onClicked: folderDialog.open()
                }
            }

            Label {
                objectName: "receiveOptionsFolder"
                Layout.fillWidth: true
                wrapMode: Text.WrapAnywhere
                color: Theme.onBg
                text: page.view.destinationDirectory || ""
            }

            RowLayout {
                spacing: 10
                Layout.topMargin: 10
                Layout.bottomMargin: 10
                Label {
                    text: qsTranslate("receiveOptionsPage", "文件")
                    color: Theme.onBg
                    font.pixelSize: 22
                }
                CustomIconButton {
                    objectName: "receiveOptionsQuickActions"
                    iconName: "lightbulb"
                    tip: qsTranslate("dialogs.quickActions", "快速操作")
                    onClicked: Navigator.openDialog("QuickActionsDialog", {})
                }
                CustomIconButton {
                    objectName: "receiveOptionsReset"
                    iconName: "undo"
                    tip: qsTranslate("receiveOptionsPage", "重置")
                    onClicked: ReceiveActions.resetSelection()
                }
            }
        }

        delegate: RowLayout {
            id: row
            required property int index
            required property string fileId
            required property string shownName
            required property string fileType
            required property string sizeText
            required property bool selected
            required property string nameState
            objectName: "receiveOptionsRow" + index
            x: list.columnX
            width: list.columnWidth
            spacing: 10

            ReceiveFileIcon {
                fileType: row.fileType
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "receiveOptionsName" + row.index
                    Layout.fillWidth: true
                    text: row.shownName
                    color: Theme.onBg
                    font.pixelSize: 16
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Label {
                    objectName: "receiveOptionsState" + row.index
                    Layout.fillWidth: true
                    color: row.nameState === "unchanged" ? Theme.onSecondaryContainer
                         : row.nameState === "renamed" ? "orange" : "grey"
                    text: (row.nameState === "unchanged" ? qsTranslate("receiveOptionsPage", "未更改")
                         : row.nameState === "renamed" ? qsTranslate("receiveOptionsPage", "已重命名")
                         : qsTranslate("receiveOptionsPage", "已跳过"))
                          + " - " + row.sizeText
                }
            }
            CustomIconButton {
                objectName: "receiveOptionsRename" + row.index
                iconName: "edit"
                opacity: enabled ? 1 : 0.4
                enabled: row.selected
                onClicked: ReceiveActions.renameFile(row.fileId)
            }
            ThemedCheckBox {
                objectName: "receiveOptionsCheck" + row.index
                checked: row.selected
                onToggled: checked ? ReceiveActions.select(row.fileId) : ReceiveActions.unselect(row.fileId)
            }
        }
    }
}
