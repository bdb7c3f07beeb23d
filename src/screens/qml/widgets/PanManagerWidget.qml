import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The listing of a drive's shown folder: folders first, then files with
// their time and size. Folders open on a tap and can be renamed or
// deleted; files can be downloaded, opened (or shown in their folder) once
// downloaded, added to the outbox, and deleted on the server. `model` is the
// page's PanFolderModel; the folder is loaded when the listing first shows.
Rectangle {
    id: listing
    objectName: "panListing"
    property PanFolderModel model: null
    color: Theme.background

    Component.onCompleted: Qt.callLater(() => PanFolderActions.init(listing.model.driveKey)) // qmllint disable type

    Label {
        objectName: "panEmptyFolder"
        anchors.centerIn: parent
        visible: !listing.model || listing.model.count === 0
        text: qsTranslate("drivePage", "本目录无文件")
        color: Theme.onSurfaceVariant
    }

    ListView {
        id: entries
        objectName: "panEntries"
        anchors.fill: parent
        clip: true
        model: listing.model ? listing.model.model : null
        ScrollBar.vertical: ScrollBar {}
        delegate: ItemDelegate {
            id: item
            required property var entry
            required property int index
            objectName: "panEntry_" + entry.name
            width: ListView.view.width
            leftPadding: 15
            rightPadding: 10
            background: Rectangle {
                color: item.hovered && entry.isDir ? Theme.surfaceVariant : "transparent"
            }
            onClicked: if (entry.isDir) PanFolderActions.selectFolder(listing.model.driveKey, entry.path)
            contentItem: RowLayout {
                spacing: 12
                AppIcon {
                    name: ({ folder: "folder", text: "textSnippet", video: "videoFile", photo: "photo" })[item.entry.icon] || "file"
                    color: item.entry.isDir ? Theme.primary : Theme.onSurfaceVariant
                    size: 26
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "panEntryName"
                        Layout.fillWidth: true
                        text: item.entry.name
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.onBg
                    }
                    Label {
                        objectName: "panEntrySubtitle"
                        visible: !item.entry.isDir
                        text: item.entry.subtitle || ""
                        font.pixelSize: 11
                        color: "grey"
                    }
                }
                // Folder actions.
                CustomIconButton {
                    objectName: "panRenameFolder_" + item.entry.name
                    visible: item.entry.isDir
                    iconName: "edit"
                    tip: qsTranslate("drivePage", "编辑名称")
                    onClicked: PanFolderActions.askFolderName(listing.model.driveKey, true, false, item.entry.name)
                }
                // File actions.
                CustomIconButton {
                    objectName: "panAddToOutbox_" + item.entry.name
                    visible: !item.entry.isDir
                    iconName: "addToOutbox"
                    tip: qsTranslate("drivePage", "添加到待发文件箱")
                    onClicked: PanFolderActions.addToOutbox(item.entry.localPath)
                }
                CustomIconButton {
                    objectName: "panOpenFile_" + item.entry.name
                    visible: !item.entry.isDir && item.entry.localPath !== "" && item.entry.openInPlace
                    iconName: "openFile"
                    tip: qsTranslate("drivePage", "打开")
                    onClicked: PanFolderActions.openLocalFile(item.entry.localPath)
                }
                CustomIconButton {
                    objectName: "panOpenFolder_" + item.entry.name
                    visible: !item.entry.isDir && item.entry.localPath !== "" && !item.entry.openInPlace
                    iconName: "openFolder"
                    tip: qsTranslate("drivePage", "打开文件所在文件夹")
                    onClicked: PanFolderActions.openLocalFolder(item.entry.localPath)
                }
                CustomIconButton {
                    objectName: "panDownload_" + item.entry.name
                    visible: !item.entry.isDir && item.entry.localPath === ""
                    iconName: "download"
                    tip: qsTranslate("drivePage", "下载")
                    onClicked: PanFolderActions.download(listing.model.driveKey, item.entry.path)
                }
                CustomIconButton {
                    objectName: "panDelete_" + item.entry.name
                    iconName: "delete"
                    tip: qsTranslate("drivePage", "删除")
                    onClicked: {
                        if (item.entry.isDir)
                            PanFolderActions.deleteFolder(listing.model.driveKey, false, item.entry.name)
                        else
                            PanFolderActions.deleteFile(listing.model.driveKey, item.entry.path)
                    }
                }
            }
        }
    }
}
