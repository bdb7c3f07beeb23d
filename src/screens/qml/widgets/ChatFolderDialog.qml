import QtQuick
import QtQuick.Dialogs
import Qinghedu

// The chat input's folder picker: the folder chosen goes to the outbox. Its
// own document, so that Qt Quick Dialogs is loaded only when it first opens.
FolderDialog {
    objectName: "chatInputFolderDialog"
    title: qsTranslate("filePicker", "文件夹")
    currentFolder: LocalChat.pickerFolder
    onAccepted: LocalChat.addPickedFolder(selectedFolder)
}
