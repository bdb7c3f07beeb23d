import QtQuick
import Qinghedu

// The selection menu of a read-only TextEdit (`edit`): the caller's
// `menuItems` ([{id, text}], answered by menuItemChosen(id)) first, then copy
// (plain text) and select all. Open it with popup(edit, x, y).
ContextMenu {
    id: menu
    objectName: "textMenu"
    property TextEdit edit
    property var menuItems: []
    readonly property string selectedText: edit ? TextViews.plainText(edit.selectedText) : ""

    signal menuItemChosen(string id)

    function copySelection() {
        if (menu.selectedText.length > 0)
            ClipboardText.copy(menu.selectedText)
    }

    Instantiator {
        model: menu.menuItems
        delegate: ContextMenuItem {
            required property var modelData
            objectName: "textMenu_" + modelData.id
            text: modelData.text
            onTriggered: menu.menuItemChosen(modelData.id)
        }
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
    ContextMenuItem {
        objectName: "textMenu_copy"
        text: qsTranslate("general", "复制")
        enabled: menu.selectedText.length > 0
        onTriggered: menu.copySelection()
    }
    ContextMenuItem {
        objectName: "textMenu_selectAll"
        text: qsTranslate("textViews", "全选")
        onTriggered: menu.edit.selectAll()
    }
}
