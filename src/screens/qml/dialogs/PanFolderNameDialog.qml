import QtQuick
import QtQuick.Controls
import Qinghedu

// The folder name for a new folder in the shown one ("创建文件夹") or for a
// rename ("编辑名称"): navArgs {driveKey, isRename, isCurrentFolder, oldName,
// initialText}. It closes once the server has done it; an error leaves it
// open with the typed name.
Dialog {
    id: dialog
    objectName: "panFolderNameDialog"
    property int navId
    property var navArgs: ({})
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    palette.window: Theme.surface
    palette.windowText: Theme.onSurface
    width: Math.min(420, parent ? parent.width - 48 : 420)
    title: navArgs.isRename ? qsTranslate("driveFolderName", "编辑名称") : qsTranslate("driveFolderName", "创建文件夹")

    // while the server does it: the button waits and takes no second press
    property bool working: false

    function submit() {
        if (working)
            return
        working = true
        if (!PanFolderActions.submitFolderName(dialog.navId, dialog.navArgs, field.text))
            working = false
    }

    Connections {
        target: PanFolderActions
        function onFolderNameEnded(navId) {
            if (navId === dialog.navId)
                dialog.working = false
        }
    }

    onOpened: field.forceActiveFocus()

    FilledTextField {
        id: field
        objectName: "panFolderNameField"
        width: parent.width
        placeholderText: qsTranslate("driveFolderName", "请输入文件夹名称")
        text: dialog.navArgs.initialText || ""
        onAccepted: dialog.submit()
    }

    footer: DialogButtonBox {
        Button {
            objectName: "panFolderNameCancel"
            text: "取消"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            onClicked: dialog.close()
        }
        Button {
            objectName: "panFolderNameConfirm"
            text: dialog.working ? "" : (dialog.navArgs.isRename ? qsTranslate("driveFolderName", "编辑")
                                                                  : qsTranslate("driveFolderName", "创建"))
            BusyIndicator {
                anchors.centerIn: parent
                width: 20
                height: 20
                running: dialog.working
                visible: dialog.working
            }
            highlighted: true
            palette.button: Theme.primary
            palette.buttonText: Theme.onPrimary
            palette.highlight: Theme.primary
            // Not an accepting role: the dialog closes only once the server has done it.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: dialog.submit()
        }
    }
}
