import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// Connect to a peer by its address and port. A click outside does not close
// it; it closes after a successful connect, or with "取消". Answers nothing.
Dialog {
    id: dialog
    objectName: "inputConnectDialog"
    property int navId
    property var navArgs: ({})
    property bool encrypted: false

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape
    title: "手动连接"
    width: Math.min(400, parent ? parent.width - 48 : 400)

    // Made and gone with the dialog, and its busy overlay with it.
    InputConnectForm {
        id: form
        onConnected: dialog.close()
    }

    // The fields start from this device's address and port, once per opening.
    Component.onCompleted: {
        const first = form.prefill()
        ipField.text = first.ip
        portField.text = first.port
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        Label { text: "IP地址"; font.pixelSize: 12; color: Theme.onSurfaceVariant }
        FilledTextField {
            id: ipField
            objectName: "connectIpField"
            Layout.fillWidth: true
            placeholderText: "请输入IP地址"
            font.pixelSize: 14
            inputMethodHints: Qt.ImhNoPredictiveText
            focus: true
        }
        Item { Layout.preferredHeight: 16 }
        Label { text: "端口"; font.pixelSize: 12; color: Theme.onSurfaceVariant }
        FilledTextField {
            id: portField
            objectName: "connectPortField"
            Layout.fillWidth: true
            placeholderText: "请输入端口"
            font.pixelSize: 14
            inputMethodHints: Qt.ImhDigitsOnly
        }
        Item { Layout.preferredHeight: 8 }
        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: "目标设备是否加密？"
            }
            ThemedSwitch {
                objectName: "connectHttpsSwitch"
                checked: dialog.encrypted
                onToggled: dialog.encrypted = checked
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "connectCancel"
            text: "取消"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            onClicked: dialog.close()
        }
        Button {
            objectName: "connectSubmit"
            text: "连接"
            flat: true
            enabled: !form.connecting
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable type
            onClicked: form.connectTo(ipField.text, portField.text, dialog.encrypted)
        }
    }
}
