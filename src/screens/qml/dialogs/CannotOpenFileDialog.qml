import QtQuick
import QtQuick.Controls

// A file that the desktop could not open: navArgs.path. Answers nothing.
Dialog {
    id: dialog
    objectName: "cannotOpenFileDialog"
    property int navId
    property var navArgs: ({})
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(420, parent ? parent.width - 48 : 420)
    title: qsTranslate("dialogs.cannotOpenFile", "无法打开文件")

    Label {
        objectName: "cannotOpenFileText"
        width: parent.width
        text: qsTranslate("dialogs.cannotOpenFile", "无法打开 \"%1\"。这个文件是否已被移动、重命名或删除？")
              .arg(dialog.navArgs.path || "")
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        Button {
            objectName: "cannotOpenFileClose"
            text: qsTranslate("general", "关闭")
            flat: true
            onClicked: dialog.close()
        }
    }
}
