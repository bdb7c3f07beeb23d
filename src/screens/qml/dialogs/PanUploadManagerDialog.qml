import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The transfer sheet of a drive: navArgs {driveKey, upload}. Uploads or
// downloads, newest first, each with its progress (none for a failed one),
// why it failed when it did, and while it waits or runs a cancel button
// that cancels that transfer alone.
Popup {
    id: sheet
    objectName: "panUploadManagerDialog"
    property int navId
    property var navArgs: ({})
    parent: Overlay.overlay
    modal: true
    width: parent ? parent.width * 0.7 : 400
    height: parent ? parent.height * 0.5 : 300
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 16
    background: Rectangle { color: Theme.background; radius: 16 }

    PanTransferRows {
        id: rows
        driveKey: sheet.navArgs.driveKey || ""
        upload: sheet.navArgs.upload !== false
    }

    contentItem: ColumnLayout {
        spacing: 8
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: rows.upload ? qsTranslate("driveTransfers", "上传管理") : qsTranslate("driveTransfers", "下载管理")
            font.pixelSize: 18
            font.bold: true
            color: Theme.onBg
        }
        ListView {
            objectName: "panTransferList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 6
            model: rows.model
            ScrollBar.vertical: ScrollBar {}
            delegate: RowLayout {
                id: transferRow
                required property string title
                required property string reason
                required property real percent
                required property bool showsProgress
                required property bool cancellable
                // The whole row, for its "id" (no QML property can have that name).
                required property panTransferRow entry
                objectName: "panTransfer_" + entry.id
                width: ListView.view.width
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Label {
                        objectName: "panTransferTitle"
                        Layout.fillWidth: true
                        text: transferRow.title
                        elide: Text.ElideMiddle
                        color: Theme.onBg
                    }
                    Label {
                        objectName: "panTransferReason"
                        Layout.fillWidth: true
                        visible: transferRow.reason !== ""
                        text: transferRow.reason
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: Theme.error
                    }
                    CustomProgressBar {
                        objectName: "panTransferProgress"
                        Layout.fillWidth: true
                        visible: transferRow.showsProgress
                        progress: transferRow.percent
                    }
                }
                CustomIconButton {
                    objectName: "panTransferCancel_" + transferRow.entry.id
                    // a finished or failed transfer has nothing to cancel
                    visible: transferRow.cancellable
                    iconName: "cancel"
                    tip: rows.upload ? qsTranslate("driveTransfers", "取消上传")
                                     : qsTranslate("driveTransfers", "取消下载")
                    onClicked: PanActions.cancelTransfer(transferRow.entry.id)
                }
            }
        }
    }
}
