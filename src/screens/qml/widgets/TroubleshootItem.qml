import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// A troubleshooting card: the symptom, its solution and up to two fix
// buttons (by their ids in `Troubleshoot`). When the primary fix runs
// command lines (`commands`), an info button shows or hides them.
Item {
    id: card
    property string symptom
    property string solution
    property string primaryId
    property string primaryLabel
    property string secondaryId
    property string secondaryLabel
    property int port
    property var commands: []
    property bool commandsShown: false

    implicitHeight: box.implicitHeight + 15

    Rectangle {
        id: box
        y: 15
        width: parent.width
        implicitHeight: content.implicitHeight + 30
        radius: Theme.radius
        color: Theme.cardColorWithElevation

        ColumnLayout {
            id: content
            x: 15
            y: 15
            width: parent.width - 30
            spacing: 0

            Label {
                objectName: card.objectName + "Symptom"
                Layout.fillWidth: true
                text: card.symptom
                wrapMode: Text.Wrap
                font.pixelSize: 16
                font.weight: Font.Medium
                color: Theme.onSurface
            }
            Label {
                Layout.topMargin: 10
                Layout.fillWidth: true
                text: qsTranslate("troubleshootPage", "解决方案：")
                color: Theme.onSurface
            }
            Label {
                objectName: card.objectName + "Solution"
                Layout.fillWidth: true
                text: card.solution
                wrapMode: Text.Wrap
                color: Theme.onSurface
            }
            Flow {
                visible: card.primaryId !== ""
                Layout.topMargin: 10
                Layout.fillWidth: true
                spacing: 10
                IconTextButton {
                    objectName: card.objectName + "Primary"
                    raised: true
                    text: card.primaryLabel
                    onClicked: Troubleshoot.press(card.primaryId, card.port)
                }
                IconTextButton {
                    objectName: card.objectName + "Secondary"
                    visible: card.secondaryId !== ""
                    raised: true
                    text: card.secondaryLabel
                    onClicked: Troubleshoot.press(card.secondaryId, card.port)
                }
                CustomIconButton {
                    objectName: card.objectName + "Info"
                    visible: card.commands.length > 0
                    iconName: "infoOutline"
                    onClicked: card.commandsShown = !card.commandsShown
                }
            }
            Column {
                objectName: card.objectName + "Commands"
                Layout.fillWidth: true
                opacity: card.commandsShown && card.commands.length > 0 ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 200 } }
                Repeater {
                    model: card.commands
                    delegate: TextEdit {
                        required property string modelData
                        width: parent.width
                        topPadding: 10
                        text: modelData
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.WrapAnywhere
                        font.family: "RobotoMono"
                        color: Theme.onSurface
                        selectionColor: Theme.primary
                        selectedTextColor: Theme.onPrimary
                    }
                }
            }
        }
    }
}
