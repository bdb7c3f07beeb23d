import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// Renames every selected file of the waiting offer at once: numbered with a
// prefix, or a random name each. Answers nothing.
Dialog {
    id: dialog
    objectName: "quickActionsDialog"
    property int navId
    property var navArgs: ({})
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    palette.window: Theme.surface
    palette.windowText: Theme.onSurface
    palette.text: Theme.onSurface
    palette.base: Theme.surfaceVariant
    palette.button: Theme.surfaceVariant
    palette.buttonText: Theme.onSurfaceVariant
    width: Math.min(440, parent ? parent.width - 48 : 440)
    title: qsTranslate("dialogs.quickActions", "快速操作")

    property string action: "counter"
    property string prefix: ""
    property bool padZero: false
    property bool sortFirst: false
    readonly property string randomExample: ReceiveActions.newRandomName()

    onOpened: if (options.item && options.item.prefixField) options.item.prefixField.forceActiveFocus() // qmllint disable type

    function apply() {
        if (action === "random")
            ReceiveSelection.applyRandom()
        else
            ReceiveSelection.applyCounter(padZero, prefix, sortFirst)
        Navigator.closeDialog(navId)
    }

    ColumnLayout {
        width: parent.width
        spacing: 12

        Row {
            Layout.alignment: Qt.AlignHCenter
            Repeater {
                model: [
                    { value: "counter", label: qsTranslate("dialogs.quickActions", "计数器") },
                    { value: "random", label: qsTranslate("dialogs.quickActions", "随机") }
                ]
                delegate: Button {
                    id: toggle
                    required property var modelData
                    required property int index
                    objectName: "quickActions_" + modelData.value
                    text: modelData.label
                    checkable: true
                    checked: dialog.action === modelData.value
                    onClicked: dialog.action = modelData.value
                    contentItem: Label {
                        text: toggle.text
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: toggle.checked ? Theme.onSecondaryContainer : Theme.onSurface
                    }
                    background: Rectangle {
                        implicitWidth: 110
                        implicitHeight: 36
                        color: toggle.checked ? Theme.secondaryContainer : "transparent"
                        border.color: Theme.outline
                        radius: 10
                    }
                }
            }
        }

        Loader {
            id: options
            Layout.fillWidth: true
            sourceComponent: dialog.action === "counter" ? counterOptions : randomOptions
        }
    }

    Component {
        id: counterOptions
        ColumnLayout {
            property alias prefixField: prefixField
            spacing: 8
            Label { text: qsTranslate("dialogs.quickActions", "前缀") }
            FilledTextField {
                id: prefixField
                objectName: "quickActionsPrefix"
                Layout.fillWidth: true
                focus: true
                // A field shown anew starts empty and takes the focus.
                Component.onCompleted: if (dialog.visible) forceActiveFocus()
                onTextChanged: dialog.prefix = text
            }
            ThemedCheckBox {
                objectName: "quickActionsPadZero"
                text: qsTranslate("dialogs.quickActions", "以零填充")
                checked: dialog.padZero
                onToggled: dialog.padZero = checked
            }
            ThemedCheckBox {
                objectName: "quickActionsSortFirst"
                text: qsTranslate("dialogs.quickActions", "事先以字母顺序排序")
                checked: dialog.sortFirst
                onToggled: dialog.sortFirst = checked
            }
            Label {
                objectName: "quickActionsExample"
                text: qsTranslate("dialogs.quickActions", "示例") + ": " + dialog.prefix + (dialog.padZero ? "04.jpg" : "4.jpg")
            }
        }
    }

    Component {
        id: randomOptions
        Label {
            objectName: "quickActionsExample"
            wrapMode: Text.WrapAnywhere
            text: qsTranslate("dialogs.quickActions", "示例") + ": " + dialog.randomExample + ".jpg"
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "quickActionsCancel"
            text: qsTranslate("general", "取消")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            onClicked: dialog.close()
        }
        Button {
            objectName: "quickActionsConfirm"
            text: qsTranslate("general", "确认")
            highlighted: true
            palette.button: Theme.primary
            palette.buttonText: Theme.onPrimary
            palette.highlight: Theme.primary
            palette.highlightedText: Theme.onPrimary
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
            onClicked: dialog.apply()
        }
    }
}
