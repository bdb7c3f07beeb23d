import QtQuick
import QtQuick.Controls

// A file or folder dialog failed for want of permission. Answers nothing.
Dialog {
    id: dialog
    objectName: "noPermissionDialog"
    property int navId
    property var navArgs: ({})
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(420, parent ? parent.width - 48 : 420)
    title: qsTranslate("dialogs.noPermission", "没有权限")

    Label {
        objectName: "noPermissionText"
        width: parent.width
        text: qsTranslate("dialogs.noPermission", "您尚未授予必要的权限。请在设置中授予权限。")
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        Button {
            objectName: "noPermissionClose"
            text: qsTranslate("general", "关闭")
            flat: true
            onClicked: dialog.close()
        }
    }
}
