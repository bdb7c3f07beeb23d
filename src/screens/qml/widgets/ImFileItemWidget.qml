import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// One file of a cloud file message: its name (red when its transfer row
// names a file that is not here), its transfer state or progress and its
// size, a download button while it waits for the user or its download
// failed, and the cloud file menu on a right click or a long press. A tap
// (or the download button) queues such a file again, shows an image or a video in the
// gallery of the message's media, and hands any other file to the desktop.
Rectangle {
    id: row
    // The file as CloudChatModel gives it.
    property cloudChatFile file
    property CloudChatModel chatModel: null
    property string msgId
    property bool isSender: true
    property bool isRemote: true
    // A file of the local-network history: its menu is that history's.
    property bool isLan: false

    function toast(text) { GlobalOverlay.showToast(text) }
    function activate() {
        if (!row.hasRow) {
            toast("文件消息不存在")
        } else if (row.file.downloadable) {
            row.chatModel.downloadFile(row.file.fileId)
            toast("开始下载")
        } else if (!row.file.exists) {
            toast("文件不存在！")
        } else if (row.file.isMedia) {
            Navigator.pushPage("MediaGalleryPage", { entries: row.chatModel.mediaEntries(row.msgId),
                                                         startId: row.file.fileId })
        } else {
            DesktopFiles.openFile(row.file.localPath)
        }
    }

    readonly property bool hasRow: file.hasRow
    objectName: "imFileItem_" + file.fileId
    implicitHeight: 56
    radius: 12
    color: hover.hovered ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.2)
                         : (isSender ? Theme.primaryContainer : Theme.secondaryContainer)

    HoverHandler { id: hover }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: row.activate()
        onLongPressed: row.openMenu(point.position.x, point.position.y)
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => row.openMenu(point.position.x, point.position.y)
    }

    function openMenu(x, y) {
        menu.entries = row.isLan ? UnifyFileMenu.menuItems(row.msgId) : CloudFileMenu.menuItems(row.file, row.isRemote)
        menu.active = true
        menu.item.popup(row, x, y) // qmllint disable type
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 8

        FilePathThumbnail {
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            path: row.hasRow && row.file.exists ? row.file.localPath : ""
            fileType: row.file.thumbnailType
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "imFileName_" + row.file.fileId
                Layout.fillWidth: true
                elide: Text.ElideMiddle
                font.bold: true
                font.pixelSize: 12
                text: row.file.fileName.split("/").pop()
                color: row.file.missing ? "#EE4E4E" : Theme.onSurface
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 5
                Label {
                    objectName: "imFileStatus_" + row.file.fileId
                    Layout.fillWidth: true
                    visible: !row.file.showsProgress
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                    text: row.file.statusText
                }
                ProgressBar {
                    objectName: "imFileProgress_" + row.file.fileId
                    Layout.fillWidth: true
                    visible: row.file.showsProgress
                    value: row.file.percent
                }
                Label {
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                    text: row.file.sizeText
                }
            }
        }
        CustomIconButton {
            objectName: "imFileDownload_" + row.file.fileId
            visible: row.isRemote && row.file.downloadable
            iconName: "download"
            iconColor: Theme.primary
            tip: "下载文件"
            onClicked: row.activate()
        }
    }

    // The menu is made the first time it opens (every row of a
    // conversation has one), then kept.
    Loader {
        id: menu
        property list<menuEntry> entries
        active: false
        source: PCHome.viewUrl("widgets/EntryMenu")
        onLoaded: {
            item.name = "imFileMenu" // qmllint disable type
            item.entries = Qt.binding(() => menu.entries) // qmllint disable type
            item.chosen.connect((id) => { // qmllint disable type
                if (row.isLan)
                    UnifyFileMenu.trigger(id, row.msgId)
                else
                    CloudFileMenu.trigger(id, row.chatModel.filesOf(row.msgId), row.file, row.isRemote)
            })
        }
    }
}
