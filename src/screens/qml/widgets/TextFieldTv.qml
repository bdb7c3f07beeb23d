import QtQuick
import QtQuick.Controls
import Qinghedu

// A one-line text input whose text the page owns (`text`, which the page
// keeps up with the edits); every edit reports the whole text through
// edited(). On a TV device it is a filled button showing the text that opens
// a dialog titled `label` holding the field.
Item {
    id: input
    property string label
    property string text
    signal edited(string text)

    width: parent ? parent.width : 200
    implicitHeight: 50
    height: implicitHeight

    FilledTextField {
        id: desktopField
        objectName: input.objectName ? input.objectName + "Field" : ""
        anchors.fill: parent
        visible: !SettingsActions.tv
        text: input.text
        horizontalAlignment: Text.AlignHCenter
        selectByMouse: true
        color: Theme.onSurface
        onTextEdited: input.edited(text)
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
        onClicked: tvDialog.open()
    }

    Dialog {
        id: tvDialog
        objectName: input.objectName ? input.objectName + "Dialog" : ""
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: input.label
        FilledTextField {
            id: tvField
            width: 260
            focus: true
            text: input.text
            horizontalAlignment: Text.AlignHCenter
            color: Theme.onSurface
            onTextEdited: input.edited(text)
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
