import QtQuick
import QtQuick.Controls
import Qinghedu

// A context menu of the given entries (each with `id` and `text`), named
// `name` and its entries `name_<id>`; `chosen` tells which was triggered.
// Its users load it by URL the first time they open it, so no menu type is
// loaded before a menu is wanted.
ContextMenu {
    id: entryMenu
    property string name
    property var entries: []
    property var iconOf: (id) => ""
    signal chosen(string id)
    objectName: name

    Instantiator {
        model: entryMenu.entries
        delegate: ContextMenuItem {
            required property var modelData
            objectName: entryMenu.name + "_" + modelData.id
            text: modelData.text
            iconName: entryMenu.iconOf(modelData.id)
            onTriggered: entryMenu.chosen(modelData.id)
        }
        onObjectAdded: (index, object) => entryMenu.insertItem(index, object)
        onObjectRemoved: (index, object) => entryMenu.removeItem(object)
    }
}
