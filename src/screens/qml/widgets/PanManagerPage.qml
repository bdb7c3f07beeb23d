import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Qinghedu

// The screen of one drive: an unlock form while no password of the drive is
// known, then the drive browser (the outbox card uploading into the shown
// folder, the loading line, the folder bar, the listing and the bottom bar
// with the pickers and the two transfer sheets). `userPanInfo` is the drive
// (the empty record while there is none).
Page {
    id: page
    objectName: "panManagerPage"
    property driveRecord userPanInfo
    readonly property string driveKey: userPanInfo.uuid
    readonly property var drives: PanState.state
    // The drive's entry of the list: {data, status, unlocked, serverUrl}.
    readonly property var drive: {
        for (const d of drives) {
            if (d.data.uuid === driveKey)
                return d
        }
        return null
    }
    readonly property bool unlocked: !!drive && drive.unlocked
    property bool unlocking: false

    background: Rectangle { color: Theme.background }

    Connections {
        target: PanActions
        function onUnlockFinished(key, ok) {
            if (key === page.driveKey)
                page.unlocking = false
        }
    }

    header: ToolBar {
        background: Rectangle { color: Theme.background }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 15
            Label {
                objectName: "panPageTitle"
                Layout.fillWidth: true
                // the drive's name, locked or not: the kind's name only
                // for a drive that has none of its own
                text: {
                    const current = page.drive ? page.drive.data : page.userPanInfo
                    return current.customName || current.panInfo.name
                }
                elide: Text.ElideRight
                color: Theme.onBg
                font.pixelSize: 18
            }
            CustomIconButton {
                objectName: "panPageSettings"
                iconName: "settings"
                onClicked: PanActions.editDrive(page.unlocked ? page.drive.data : page.userPanInfo)
            }
        }
    }

    // The unlock form.
    ColumnLayout {
        objectName: "panUnlockForm"
        visible: !page.unlocked
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 40
        width: Math.min(parent.width - 40, 360)
        spacing: 14
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTranslate("drivePage", "请输入云盘的密码解锁")
            font.pixelSize: 20
            font.bold: true
            color: Theme.onBg
        }
        Label {
            objectName: "panUnlockAccount"
            Layout.alignment: Qt.AlignHCenter
            text: page.userPanInfo.account
            color: Theme.onSurfaceVariant
        }
        FilledTextField {
            id: unlockField
            objectName: "panUnlockPassword"
            Layout.fillWidth: true
            placeholderText: qsTranslate("drivePage", "请输入密码")
            echoMode: TextInput.Password
            passwordCharacter: "•"
            onAccepted: unlockButton.clicked()
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTranslate("drivePage", "密码会加密保存到本地，不会上传到青禾渡服务器")
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
        Button {
            id: unlockButton
            objectName: "panUnlockButton"
            Layout.alignment: Qt.AlignHCenter
            highlighted: true
            palette.button: Theme.primary
            palette.buttonText: Theme.onPrimary
            palette.highlight: Theme.primary
            text: page.unlocking ? "" : qsTranslate("drivePage", "  解锁  ")
            BusyIndicator {
                anchors.centerIn: parent
                width: 20
                height: 20
                running: page.unlocking
                visible: page.unlocking
            }
            onClicked: {
                // Spaces count as a password: the field is not trimmed.
                if (unlockField.text !== "" && page.drive && page.drive.serverUrl !== "")
                    page.unlocking = true
                PanActions.unlock(page.driveKey, unlockField.text)
            }
        }
    }

    Label {
        objectName: "panNoServer"
        anchors.centerIn: parent
        visible: page.unlocked && page.drive.serverUrl === ""
        text: qsTranslate("drivePage", "服务器地址为空")
        color: Theme.onSurfaceVariant
    }

    // The drive browser.
    Loader {
        objectName: "panBrowserLoader"
        anchors.fill: parent
        active: page.unlocked && page.drive.serverUrl !== ""
        sourceComponent: ColumnLayout {
            spacing: 0

            PanFolderModel {
                id: folder
                driveKey: page.driveKey
            }

            SelectedFilesWidget {
                objectName: "selectedFilesPanWidget"
                Layout.fillWidth: true
                Layout.margins: Outbox.count > 0 ? 10 : 0
                sendFiles: function () { PanActions.uploadOutbox(page.driveKey) }
            }

            // The loading line: 2 high, only for this drive's loading.
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 2
                Rectangle {
                    objectName: "panLoadingLine"
                    anchors.fill: parent
                    color: folder.loadingState === DriveLoading.Failed ? Theme.error : Theme.background
                }
                // Empty while the listing starts; once it is finishing it
                // fills over the time the line stays.
                Rectangle {
                    id: loadingBar
                    objectName: "panLoadingProgress"
                    property real fraction: 0
                    readonly property bool finishing: folder.loadingFinishing
                    visible: folder.loadingState === DriveLoading.Loading
                    height: parent.height
                    width: parent.width * fraction
                    color: Theme.primary
                    onFinishingChanged: {
                        fill.stop()
                        fraction = 0
                        if (finishing)
                            fill.start()
                    }
                    Component.onCompleted: if (finishing) fill.start()
                    NumberAnimation {
                        id: fill
                        target: loadingBar
                        property: "fraction"
                        from: 0
                        to: 1
                        duration: folder.loadingFinishMs
                    }
                }
            }

            PanManagerControllerWidget {
                Layout.fillWidth: true
                model: folder
            }

            PanManagerWidget {
                Layout.fillWidth: true
                Layout.fillHeight: true
                model: folder
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                Layout.preferredHeight: 44
                CustomIconButton {
                    objectName: "panPickFiles"
                    iconName: "file"
                    iconColor: Theme.secondary
                    tip: qsTranslate("filePicker", "文件")
                    onClicked: LocalChat.pickFiles(qsTranslate("filePicker", "文件"))
                }
                CustomIconButton {
                    objectName: "panPickFolder"
                    iconName: "folder"
                    iconColor: Theme.secondary
                    tip: qsTranslate("filePicker", "文件夹")
                    onClicked: folderDialog.open()
                }
                Item { Layout.fillWidth: true }
                CustomIconButton {
                    objectName: "panShowUploads"
                    iconName: "upload"
                    tip: qsTranslate("drivePage", "上传管理")
                    onClicked: PanActions.showTransfers(page.driveKey, true)
                }
                CustomIconButton {
                    objectName: "panShowDownloads"
                    iconName: "download"
                    tip: qsTranslate("drivePage", "下载管理")
                    onClicked: PanActions.showTransfers(page.driveKey, false)
                }
            }

            FolderDialog {
                id: folderDialog
                title: qsTranslate("filePicker", "文件夹")
                currentFolder: LocalChat.pickerFolder
                onAccepted: LocalChat.addPickedFolder(selectedFolder)
            }

            // The busy box of this drive's folder operation: it shows on this
            // drive's page alone, and a tap puts it away.
            Rectangle {
                id: busyBox
                objectName: "panBusy"
                property string dismissed: ""
                readonly property string text: folder.operation
                parent: page.contentItem
                anchors.centerIn: parent
                z: 10
                visible: text !== "" && dismissed !== text
                width: busyColumn.implicitWidth + 32
                height: busyColumn.implicitHeight + 24
                radius: 8
                color: Qt.rgba(0, 0, 0, 0.75)
                onTextChanged: dismissed = ""
                Column {
                    id: busyColumn
                    anchors.centerIn: parent
                    spacing: 8
                    BusyIndicator {
                        anchors.horizontalCenter: parent.horizontalCenter
                        running: busyBox.visible
                        width: 32
                        height: 32
                    }
                    Label {
                        objectName: "panBusyText"
                        text: busyBox.text
                        color: "white"
                    }
                }
                TapHandler {
                    onTapped: busyBox.dismissed = busyBox.text
                }
            }
        }
    }
}
