import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// "选择传输方式": one row per mode the conversation offers, the current one
// checked. Tapping a row or its radio button keeps that mode for the
// conversation (navArgs.chatSearchKey) and closes; closing otherwise changes
// nothing. navArgs: isCloudChat, isAllDevices, chatSearchKey.
Dialog {
    id: dialog
    objectName: "transferModeDialog"
    property int navId
    property var navArgs: ({})
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: "选择传输方式"
    width: Math.min(320, parent ? parent.width - 48 : 320)
    padding: 12

    ChatTransferModes {
        id: modes
        isCloudChat: !!dialog.navArgs.isCloudChat
        isAllDevices: !!dialog.navArgs.isAllDevices
        chatSearchKey: dialog.navArgs.chatSearchKey || ""
    }

    function choose(mode) {
        modes.choose(mode)
        dialog.close()
    }

    ColumnLayout {
        width: parent.width
        spacing: 0
        Repeater {
            model: modes.availableModes
            delegate: ItemDelegate {
                id: row
                required property choice modelData
                objectName: "transferModeRow_" + modelData.value
                Layout.fillWidth: true
                padding: 4
                background: Rectangle { radius: 4; color: row.hovered ? Theme.surfaceVariant : "transparent" }
                onClicked: dialog.choose(modelData.value)
                contentItem: RowLayout {
                    spacing: 4
                    ThemedRadioButton {
                        objectName: "transferModeRadio_" + row.modelData.value
                        checked: row.modelData.value === modes.currentMode
                        onClicked: dialog.choose(row.modelData.value)
                    }
                    Label {
                        Layout.fillWidth: true
                        text: row.modelData.text
                    }
                }
            }
        }
    }
}
