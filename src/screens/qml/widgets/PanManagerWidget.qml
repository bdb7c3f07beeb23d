import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The listing of a drive's shown folder: folders first, then files with
// their time and size. Folders open on a tap and can be renamed or
// deleted; files can be downloaded, opened (or shown in their folder) once
// downloaded, added to the outbox, and deleted on the server. `model` is the
// page's PanFolderModel; the folder is loaded when the listing first shows.
// A folder being opened says so at the foot of the one shown; a folder that
// could not be listed says why, with "重试".
Rectangle {
    id: listing
    objectName: "panListing"
    property PanFolderModel model: null
    color: Theme.background

    Component.onCompleted: Qt.callLater(() => PanFolderActions.init(listing.model.driveKey)) // qmllint disable type

    ListView {
        id: entries
        objectName: "panEntries"
        anchors.fill: parent
        // the last rows can be scrolled clear of the notice
        bottomMargin: notice.visible ? notice.height : 0
        clip: true
        model: listing.model ? listing.model.model : null
        ScrollBar.vertical: ScrollBar {}
        delegate: ItemDelegate {
            id: item
            required property int index
            required property string path
            required property bool isDir
            required property string name
            required property string subtitle
            required property string localPath
            required property bool openInPlace
            // The whole row, for its "icon" (the button's own icon property
            // takes that name).
            required property panFolderEntry entry
            objectName: "panEntry_" + name
            width: ListView.view.width
            leftPadding: 15
            rightPadding: 10
            background: Rectangle {
                color: item.hovered && item.isDir ? Theme.surfaceVariant : "transparent"
            }
            onClicked: if (item.isDir) PanFolderActions.selectFolder(listing.model.driveKey, item.path)
            // A double click opens one folder, on its first click. Its second
            // lands on what that folder shows there (the rows change in
            // between): handled here, it is no click.
            onDoubleClicked: {}
            contentItem: RowLayout {
                spacing: 12
                AppIcon {
                    name: ({ folder: "folder", text: "textSnippet", video: "videoFile", photo: "photo" })[item.entry.icon] || "file"
                    color: item.isDir ? Theme.primary : Theme.onSurfaceVariant
                    size: 26
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "panEntryName"
                        Layout.fillWidth: true
                        text: item.name
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.onBg
                    }
                    Label {
                        objectName: "panEntrySubtitle"
                        visible: !item.isDir
                        text: item.subtitle || ""
                        font.pixelSize: 11
                        color: "grey"
                    }
                }
                // Folder actions.
                CustomIconButton {
                    objectName: "panRenameFolder_" + item.name
                    visible: item.isDir
                    iconName: "edit"
                    tip: qsTranslate("drivePage", "编辑名称")
                    onClicked: PanFolderActions.askFolderName(listing.model.driveKey, true, false, item.name)
                }
                // File actions.
                CustomIconButton {
                    objectName: "panAddToOutbox_" + item.name
                    visible: !item.isDir
                    iconName: "addToOutbox"
                    tip: qsTranslate("drivePage", "添加到待发文件箱")
                    onClicked: PanFolderActions.addToOutbox(item.localPath)
                }
                CustomIconButton {
                    objectName: "panOpenFile_" + item.name
                    visible: !item.isDir && item.localPath !== "" && item.openInPlace
                    iconName: "openFile"
                    tip: qsTranslate("drivePage", "打开")
                    onClicked: PanFolderActions.openLocalFile(item.localPath)
                }
                CustomIconButton {
                    objectName: "panOpenFolder_" + item.name
                    visible: !item.isDir && item.localPath !== "" && !item.openInPlace
                    iconName: "openFolder"
                    tip: qsTranslate("drivePage", "打开文件所在文件夹")
                    onClicked: PanFolderActions.openLocalFolder(item.localPath)
                }
                CustomIconButton {
                    objectName: "panDownload_" + item.name
                    visible: !item.isDir && item.localPath === ""
                    iconName: "download"
                    tip: qsTranslate("drivePage", "下载")
                    onClicked: PanFolderActions.download(listing.model.driveKey, item.path)
                }
                CustomIconButton {
                    objectName: "panDelete_" + item.name
                    iconName: "delete"
                    tip: qsTranslate("drivePage", "删除")
                    onClicked: {
                        // the question stays clear of the row it asks about
                        const row = item.mapToItem(null, 0, 0, item.width, item.height)
                        if (item.isDir)
                            PanFolderActions.deleteFolder(listing.model.driveKey, false, item.name, row)
                        else
                            PanFolderActions.deleteFile(listing.model.driveKey, item.path, row)
                    }
                }
            }
        }
    }

    // A folder still being listed is no empty folder, nor is one that could
    // not be listed: that says why, with a way to try again. Above the
    // (empty) list, which would otherwise take the press.
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, listing.width - 32)
        spacing: 10
        visible: !listing.model || listing.model.count === 0
        Label {
            objectName: "panEmptyFolder"
            Layout.fillWidth: true
            text: {
                if (listing.model && listing.model.listing)
                    return qsTranslate("drivePage", "加载中...")
                if (listing.model && listing.model.failure !== "")
                    return listing.model.failure
                return qsTranslate("drivePage", "本目录无文件")
            }
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: listing.model && !listing.model.listing && listing.model.failure !== "" ? Theme.error
                                                                                            : Theme.onSurfaceVariant
        }
        Button {
            objectName: "panRetry"
            Layout.alignment: Qt.AlignHCenter
            visible: !!listing.model && !listing.model.listing && listing.model.failure !== ""
            text: qsTranslate("drivePage", "重试")
            onClicked: PanFolderActions.selectFolder(listing.model.driveKey, listing.model.failurePath)
        }
    }

    // Over the foot of a folder that stays shown: the folder being opened (a
    // server may take long), or why the shown folder could not be listed
    // again. It lies over the rows and never moves them: a row stays where
    // the person aims while the notice comes and goes. It takes the clicks
    // that land on it.
    Rectangle {
        id: notice
        objectName: "panFolderNotice"
        readonly property bool loading: !!listing.model && listing.model.listing
        readonly property bool failed: !!listing.model && !loading && listing.model.failure !== ""
        visible: !!listing.model && listing.model.count > 0 && (loading || failed)
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: noticeRow.implicitHeight + 12
        color: Theme.surfaceVariant
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }
        RowLayout {
            id: noticeRow
            anchors.fill: parent
            anchors.leftMargin: 15
            anchors.rightMargin: 10
            spacing: 8
            BusyIndicator {
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                visible: notice.loading
                running: notice.loading
            }
            Label {
                objectName: "panFolderNoticeText"
                Layout.fillWidth: true
                text: notice.loading ? qsTranslate("drivePage", "加载中...") + " " + listing.model.listingPath
                                     : (listing.model ? listing.model.failure : "")
                elide: Text.ElideMiddle
                color: notice.failed ? Theme.error : Theme.onSurfaceVariant
            }
            Button {
                objectName: "panRetryShown"
                visible: notice.failed
                flat: true
                text: qsTranslate("drivePage", "重试")
                onClicked: PanFolderActions.selectFolder(listing.model.driveKey, listing.model.failurePath)
            }
        }
    }
}
