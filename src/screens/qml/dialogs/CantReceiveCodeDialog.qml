import QtQuick
import QtQuick.Controls
import Qinghedu

// Help for an SMS code that does not arrive: the support chat group, whose
// number can be copied.
Dialog {
    id: dialog
    objectName: "cantReceiveCodeDialog"
    property int navId
    property var navArgs: ({})
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(420, parent ? parent.width - 48 : 420)
    title: "找不到验证码？"

    Label {
        objectName: "cantReceiveCodeText"
        width: parent.width
        wrapMode: Text.Wrap
        text: "请加入QQ群向开发者反馈问题，群号：" + AccountActions.supportGroup
    }

    footer: DialogButtonBox {
        Button {
            objectName: "cantReceiveCodeClose"
            text: "关闭"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            onClicked: dialog.close()
        }
        Button {
            objectName: "cantReceiveCodeCopy"
            text: "复制群号"
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
            onClicked: {
                ClipboardText.copy(AccountActions.supportGroup)
                GlobalOverlay.showToast("复制成功")
                dialog.close()
            }
        }
    }
}
