import QtQuick
import QtQuick.Layouts
import Qinghedu

// Asks whether to cancel a running transfer: "继续" answers false, "取消"
// true; dismissing it answers nothing.
CustomBottomSheet {
    id: sheet
    objectName: "cancelSessionDialog"
    property int navId
    property var navArgs: ({})
    title: qsTranslate("dialogs.cancelSession", "取消文件传输")
    description: qsTranslate("dialogs.cancelSession", "要取消文件传输吗？")

    RowLayout {
        width: parent ? parent.width : 0
        Item { Layout.fillWidth: true }
        IconTextButton {
            objectName: "cancelSessionContinue"
            text: qsTranslate("general", "继续")
            onClicked: Navigator.closeDialog(sheet.navId, false)
        }
        Item { Layout.fillWidth: true }
        IconTextButton {
            objectName: "cancelSessionConfirm"
            raised: true
            iconName: "close"
            text: qsTranslate("general", "取消")
            onClicked: Navigator.closeDialog(sheet.navId, true)
        }
        Item { Layout.fillWidth: true }
    }
}
