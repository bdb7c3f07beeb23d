import QtQuick
import QtQuick.Controls

// Told when encryption is switched off: the connection now runs over plain
// HTTP. Answers nothing.
Dialog {
    id: dialog
    objectName: "encryptionDisabledNotice"
    property int navId
    property var navArgs: ({})
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(480, parent ? parent.width - 48 : 480)
    title: qsTranslate("dialogs.encryptionDisabledNotice", "加密已关闭")

    Label {
        objectName: "encryptionDisabledNoticeText"
        width: parent.width
        wrapMode: Text.Wrap
        text: qsTranslate("dialogs.encryptionDisabledNotice",
                          "正在通过未加密的 HTTP 协议连接。要使用 HTTPS 协议，请开启加密选项。")
    }

    footer: DialogButtonBox {
        Button {
            objectName: "encryptionDisabledNoticeClose"
            text: qsTranslate("general", "关闭")
            flat: true
            onClicked: dialog.close()
        }
    }
}
