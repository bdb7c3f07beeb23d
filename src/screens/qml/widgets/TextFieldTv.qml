import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu.State

// A one-line text input whose text the page owns (`text`); every edit reports
// the whole text through edited(). On a TV device it is a filled button
// showing the text that opens a dialog titled `label` holding the field.
Item {
    id: input
    property string label
    property string text
    signal edited(string text)

    width: parent ? parent.width : 200
    implicitHeight: 50
    height: implicitHeight

    component Field: TextField {
        text: input.text
        horizontalAlignment: Text.AlignHCenter
        selectByMouse: true
        color: Theme.onSurface
        onTextEdited: {
            input.text = text
            text = Qt.binding(() => input.text)
            input.edited(input.text)
        }
        background: Rectangle { radius: Theme.radius; color: Theme.fillColor }
    }

    Field {
        objectName: input.objectName ? input.objectName + "Field" : ""
        anchors.fill: parent
        visible: !SettingsActions.tv
    }

    Button {
        objectName: input.objectName ? input.objectName + "Button" : ""
        anchors.fill: parent
        visible: SettingsActions.tv
        text: input.text
        topPadding: 5
        bottomPadding: 5
        font.pixelSize: 16
        palette.buttonText: Theme.onSurface
        background: Rectangle { radius: Theme.radius; color: Theme.fillColor }
        onClicked: tvDialog.open()
    }

    Dialog {
        id: tvDialog
        objectName: input.objectName ? input.objectName + "Dialog" : ""
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: input.label
        Field {
            id: tvField
            width: 260
            focus: true
            onAccepted: tvDialog.close()
        }
        onOpened: tvField.forceActiveFocus()
        footer: DialogButtonBox {
            Button {
                text: qsTranslate("general", "确认")
                flat: true
                onClicked: tvDialog.close()
            }
        }
    }
}
