import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Qinghedu

// Chooses several files: a click chooses one file, Ctrl-click adds or
// removes one, Shift-click chooses the run from the last clicked file,
// Ctrl+A every file of the folder. A double click (or Enter) opens a folder;
// the location field (Ctrl+L) takes a folder to open or a file to choose.
// navArgs: title, folder (the folder shown first). Answers the chosen files'
// paths, in the folder's order.
Dialog {
    id: dialog
    objectName: "filePickerDialog"
    property int navId
    property var navArgs: ({})
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(720, parent ? parent.width - 48 : 720)
    height: Math.min(560, parent ? parent.height - 48 : 560)
    padding: 0
    title: navArgs.title || ""
    palette.window: Theme.surface
    palette.windowText: Theme.onSurface
    palette.text: Theme.onSurface
    palette.base: Theme.surfaceVariant

    property string folder: navArgs.folder || ""
    // The chosen files by path, and the row a Shift-click counts from.
    property var chosen: ({})
    property int chosenCount: 0
    property int anchorRow: -1

    function answer(paths) { Navigator.closeDialog(navId, paths) }

    function openFolder(path) {
        folder = path
        chosen = {}
        chosenCount = 0
        anchorRow = -1
        list.currentIndex = -1
    }

    function isDir(row) { return folderModel.get(row, "fileIsDir") }
    function pathOf(row) { return folderModel.get(row, "filePath") }

    function choose(next) {
        chosen = next
        chosenCount = Object.keys(next).length
    }

    // A click on the file of `row`, with the keyboard modifiers held.
    function clickFile(row, modifiers) {
        const next = (modifiers & Qt.ControlModifier) ? Object.assign({}, chosen) : {}
        if ((modifiers & Qt.ShiftModifier) && anchorRow >= 0) {
            for (let r = Math.min(anchorRow, row); r <= Math.max(anchorRow, row); ++r)
                if (!isDir(r))
                    next[pathOf(r)] = true
        } else if ((modifiers & Qt.ControlModifier) && next[pathOf(row)]) {
            delete next[pathOf(row)]
            anchorRow = row
        } else {
            next[pathOf(row)] = true
            anchorRow = row
        }
        choose(next)
    }

    function chooseAll() {
        const next = {}
        for (let r = 0; r < folderModel.count; ++r)
            if (!isDir(r))
                next[pathOf(r)] = true
        choose(next)
    }

    // The chosen files in the folder's order.
    function chosenPaths() {
        const paths = []
        for (let r = 0; r < folderModel.count; ++r)
            if (chosen[pathOf(r)])
                paths.push(pathOf(r))
        return paths
    }

    function accept() {
        if (chosenCount > 0)
            answer(chosenPaths())
        else if (list.currentIndex >= 0 && isDir(list.currentIndex))
            openFolder(pathOf(list.currentIndex))
    }

    function parentOf(path) {
        const cut = path.lastIndexOf("/")
        return cut > 0 ? path.substring(0, cut) : "/"
    }

    // A typed location: a folder opens, a file is chosen; anything else
    // puts the shown folder back.
    function goTo(text) {
        const found = DesktopFiles.locate(text)
        if (found.exists && found.isFolder) // qmllint disable type
            openFolder(found.path)
        else if (found.exists)
            answer([found.path])
        else
            location.text = dialog.folder
    }

    onOpened: list.forceActiveFocus()

    FolderListModel {
        id: folderModel
        folder: dialog.folder !== "" ? "file://" + dialog.folder : ""
        showDirsFirst: true
        showDotAndDotDot: false
        showHidden: false
        sortCaseSensitive: false
    }

    Shortcut {
        sequence: "Ctrl+L"
        enabled: dialog.visible
        onActivated: {
            location.forceActiveFocus()
            location.selectAll()
        }
    }

    header: ColumnLayout {
        spacing: 8
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 16
            horizontalAlignment: Text.AlignHCenter
            text: dialog.title
            font.bold: true
            color: Theme.onSurface
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: 8
            Button {
                objectName: "filePickerUp"
                flat: true
                text: qsTranslate("filePicker", "上一级")
                enabled: dialog.folder !== "/" && dialog.folder !== ""
                onClicked: dialog.openFolder(dialog.parentOf(dialog.folder))
            }
            FilledTextField {
                id: location
                objectName: "filePickerLocation"
                Layout.fillWidth: true
                text: dialog.folder
                onAccepted: dialog.goTo(text)
            }
        }
    }

    contentItem: ListView {
        id: list
        objectName: "filePickerList"
        clip: true
        focus: true
        currentIndex: -1
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        model: folderModel
        Keys.onReturnPressed: dialog.accept()
        Keys.onEnterPressed: dialog.accept()
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_A && (event.modifiers & Qt.ControlModifier)) {
                dialog.chooseAll()
                event.accepted = true
            }
        }

        delegate: Rectangle {
            id: entry
            required property int index
            required property string fileName
            required property string filePath
            required property bool fileIsDir
            // Only files are chosen (a folder goes by the folder dialog): a
            // folder is never drawn as chosen, only framed while it is the
            // one Enter opens.
            readonly property bool highlighted: !fileIsDir && dialog.chosen[filePath] === true
            objectName: "filePickerEntry_" + fileName
            width: ListView.view.width
            implicitHeight: 40
            color: highlighted ? Theme.primaryContainer : "transparent"
            border.width: fileIsDir && ListView.isCurrentItem ? 1 : 0
            border.color: Theme.outline
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 10
                AppIcon {
                    name: entry.fileIsDir ? "folder" : "file"
                    color: Theme.onSurfaceVariant
                    size: 20
                }
                Label {
                    Layout.fillWidth: true
                    text: entry.fileName
                    elide: Text.ElideMiddle
                    color: entry.highlighted ? Theme.onPrimaryContainer : Theme.onSurface
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: (mouse) => {
                    list.currentIndex = entry.index
                    list.forceActiveFocus()
                    if (!entry.fileIsDir)
                        dialog.clickFile(entry.index, mouse.modifiers)
                }
                onDoubleClicked: {
                    if (entry.fileIsDir)
                        dialog.openFolder(entry.filePath)
                    else
                        dialog.answer([entry.filePath])
                }
            }
        }

        Label {
            anchors.centerIn: parent
            visible: folderModel.status === FolderListModel.Ready && folderModel.count === 0
            text: qsTranslate("filePicker", "空文件夹")
            color: Theme.onSurfaceVariant
        }
    }

    footer: RowLayout {
        spacing: 8
        Label {
            objectName: "filePickerCount"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            text: dialog.chosenCount > 0 ? qsTranslate("filePicker", "已选择 %1 个文件").arg(dialog.chosenCount) : ""
            color: Theme.onSurfaceVariant
        }
        DialogButtonBox {
            Button {
                objectName: "filePickerCancel"
                text: qsTranslate("general", "取消")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
                onClicked: dialog.close()
            }
            Button {
                objectName: "filePickerOpen"
                text: qsTranslate("general", "打开")
                enabled: dialog.chosenCount > 0
                highlighted: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
                onClicked: dialog.accept()
            }
        }
    }
}
