import QtQuick
import Qinghedu

// Told when a send finds the outbox empty; "关闭" returns to the home page.
CustomBottomSheet {
    id: sheet
    objectName: "noFilesDialog"
    property int navId
    property var navArgs: ({})
    title: qsTranslate("dialogs.noFiles", "未选择文件")
    description: qsTranslate("dialogs.noFiles", "请至少选择一个文件。")

    Item {
        width: parent ? parent.width : 0
        height: closeButton.implicitHeight
        IconTextButton {
            id: closeButton
            objectName: "noFilesClose"
            anchors.horizontalCenter: parent.horizontalCenter
            raised: true
            text: qsTranslate("general", "关闭")
            onClicked: Navigator.popToRoot()
        }
    }
}
