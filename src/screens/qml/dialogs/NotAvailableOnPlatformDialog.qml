import QtQuick
import QtQuick.Controls

// A feature that exists only on other platforms: navArgs.platforms, a list
// of names ("Android", "Fuchsia", "iOS", "Linux", "macOS", "Windows").
// Answers nothing.
Dialog {
    id: dialog
    objectName: "notAvailableOnPlatformDialog"
    property int navId
    property var navArgs: ({})
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(420, parent ? parent.width - 48 : 420)
    title: qsTranslate("dialogs.notAvailableOnPlatform", "不可用")

    Column {
        width: parent.width
        Label {
            objectName: "notAvailableHeading"
            text: qsTranslate("dialogs.notAvailableOnPlatform", "此功能只在以下平台可用：")
        }
        Item { width: 1; height: 10 }
        Repeater {
            model: dialog.navArgs.platforms || []
            delegate: Label {
                required property string modelData
                text: "- " + modelData
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "notAvailableClose"
            text: qsTranslate("general", "关闭")
            flat: true
            onClicked: dialog.close()
        }
    }
}
