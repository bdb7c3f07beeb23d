import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu.State
import Qinghedu

// The connections list: the account's own devices with the all-devices
// conversation, the drives and the peers on the local network, under the
// home header. Pulling the list down (or the header's refresh action)
// rescans; the "+" menu and the rows' context menus act through the tab's
// notifier.
Page {
    id: tab
    objectName: "connectionsTab"

    readonly property var tabNotifier: Providers.watch("connectionsTabProvider")
    readonly property var tabState: tabNotifier.state
    readonly property var list: Providers.watch("connectionsListProvider").state
    readonly property var navigator: Providers.watch("navigatorProvider")
    readonly property var uiNotifier: Providers.watch("pcUIStateProvider")
    readonly property bool animations: Providers.watch("animationProvider").state
    readonly property color selectionColor: Theme.dark ? "#292929" : "#c9c9c9"

    // The list's entries: section titles, the all-devices row, device rows
    // and the connection hint, in the order they are shown.
    readonly property var entries: {
        const out = []
        if (list.showMyDevices) {
            out.push({ kind: "title", text: "我的设备" })
            out.push({ kind: "fileHelper" })
            for (const row of list.myDevices)
                out.push({ kind: "device", row: row })
        }
        if (PanList.count > 0) {
            out.push({ kind: "title", text: "我的云盘" })
            out.push({ kind: "pans" })
        }
        if (list.outsideDevices.length > 0) {
            out.push({ kind: "title", text: "外部设备" })
            for (const row of list.outsideDevices)
                out.push({ kind: "device", row: row })
        }
        out.push({ kind: "hint" })
        return out
    }

    function tapRow(row) {
        // Own devices show their file-helper conversation (brought up to
        // date with the cloud), peers their local-network conversation;
        // both through the desktop selection.
        tab.tabNotifier.chooseRow(row.key)
    }

    background: Rectangle { color: Theme.background }

    header: PCHomeHeader {
        mainMenus: tab.tabNotifier.mainMenus
        onRefreshRequested: refresher.start()
        onQrRequested: tab.navigator.openDialog("DeviceQRDialog")
        onMenuChosen: (id) => tab.tabNotifier.chooseMainMenu(id)
    }

    Component.onCompleted: Qt.callLater(() => tab.tabNotifier.init()) // qmllint disable type

    // The refresh of the list: "pulling", "armed" (pulled far enough),
    // "running" and "done" (for one second after it ends).
    QtObject {
        id: refresher
        property string phase: "idle"
        readonly property int threshold: 70
        function start() {
            if (phase === "running")
                return
            phase = "running"
            tab.tabNotifier.refresh()
        }
    }
    Connections {
        target: tab.tabNotifier
        function onRefreshFinished() {
            refresher.phase = "done"
            doneTimer.restart()
        }
    }
    Timer {
        id: doneTimer
        interval: 1000
        onTriggered: refresher.phase = "idle"
    }

    // The header of the pull-to-refresh list.
    Column {
        id: refreshHeader
        objectName: "refreshHeader"
        readonly property real pulled: Math.max(0, listView.originY - listView.contentY)
        readonly property bool shown: refresher.phase === "running" || refresher.phase === "done" || pulled > 0
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(0, (refresher.phase === "running" || refresher.phase === "done" ? 50 : pulled) - height) / 2
        visible: shown
        spacing: 2
        Label {
            objectName: "refreshStatus"
            anchors.horizontalCenter: parent.horizontalCenter
            font.pixelSize: 13
            color: Theme.onSurfaceVariant
            text: {
                switch (refresher.phase) {
                case "running": return tab.tabState.scanStatus
                case "done": return "搜索完成"
                default: return refreshHeader.pulled >= refresher.threshold ? "释放开始" : "下拉搜索设备"
                }
            }
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: tab.tabState.lastRefresh !== ""
            font.pixelSize: 11
            color: Theme.onSurfaceVariant
            text: "最近时间：" + tab.tabState.lastRefresh
        }
    }

    ListView {
        id: listView
        objectName: "connectionsList"
        anchors.fill: parent
        clip: true
        topMargin: refresher.phase === "running" || refresher.phase === "done" ? 50 : 0
        boundsBehavior: Flickable.DragOverBounds
        model: tab.entries
        onDraggingChanged: {
            if (!dragging && refreshHeader.pulled >= refresher.threshold)
                refresher.start()
        }
        ScrollBar.vertical: ScrollBar {}

        delegate: Loader {
            id: entry
            required property var modelData
            width: ListView.view.width
            sourceComponent: {
                switch (modelData.kind) {
                case "title": return sectionTitle
                case "fileHelper": return fileHelperRow
                case "device": return deviceRow
                case "pans": return panRows
                default: return hint
                }
            }
            Binding {
                target: entry.item
                when: entry.status === Loader.Ready
                property: "entry"
                value: entry.modelData
            }
        }
    }

    Component {
        id: sectionTitle
        Label {
            property var entry
            objectName: "sectionTitle_" + (entry ? entry.text : "")
            text: entry ? entry.text : ""
            leftPadding: 15
            topPadding: 12
            bottomPadding: 6
            horizontalAlignment: Text.AlignLeft
            font.pixelSize: 13
            color: Theme.onSecondaryContainer
        }
    }

    Component {
        id: fileHelperRow
        FileHelperListItem {
            property var entry
            stateText: tab.list.fileHelperStateText
            stateColor: tab.list.fileHelperStateColor || "grey"
            preview: tab.list.fileHelperSubtitle
            highlightColor: tab.list.fileHelperSelected ? tab.selectionColor : "transparent"
            onTapped: tab.uiNotifier.selectFileHelper()
        }
    }

    Component {
        id: deviceRow
        DeviceListItem {
            id: rowItem
            property var entry
            row: entry ? entry.row : null
            highlightColor: row && row.selected ? tab.selectionColor : "transparent"
            onTapped: tab.tapRow(row)
            onMenuRequested: (x, y) => {
                rowMenu.row = row
                // Opened on the tab, not on the row: the list makes its rows
                // anew when the devices change, and a menu whose parent goes
                // away closes with it.
                const at = rowItem.mapToItem(rowMenu.parent, x, y)
                rowMenu.popup(at.x, at.y)
            }
        }
    }

    // The drive rows follow the drive list row by row.
    Component {
        id: panRows
        Column {
            property var entry
            width: parent ? parent.width : 0
            Repeater {
                model: PanList.model
                delegate: UserPanListItem {
                    id: panRow
                    required property var entry
                    width: parent ? parent.width : 0
                    row: entry
                    highlightColor: entry.selected ? tab.selectionColor : "transparent"
                    onMenuRequested: (x, y) => {
                        panMenu.row = entry
                        const at = panRow.mapToItem(panMenu.parent, x, y)
                        panMenu.popup(at.x, at.y)
                    }
                }
            }
        }
    }

    Component {
        id: hint
        Item {
            property var entry
            implicitHeight: slideshow.implicitHeight + 48
            OpacitySlideshow {
                id: slideshow
                x: 15
                y: 24
                width: parent.width - 30
                interval: 6000
                fadeDuration: 300
                running: tab.animations
                Label {
                    objectName: "connectionHint"
                    text: qsTranslate("sendTab", "请确保目标连接的是同一个 Wi‑Fi 网络。")
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: "grey"
                }
            }
        }
    }

    ContextMenu {
        id: panMenu
        objectName: "panRowMenu"
        property var row: null
        ContextMenuItem {
            objectName: "panRowMenu_settings"
            text: "云盘设置"
            onTriggered: PanActions.editDrive(panMenu.row.info)
        }
        ContextMenuItem {
            objectName: "panRowMenu_delete"
            text: "删除云盘"
            onTriggered: PanActions.deleteDrive(panMenu.row.info)
        }
    }

    // The context menu of the row it was opened on; it outlives list
    // rebuilds and acts on what the row shows when an entry is chosen.
    ContextMenu {
        id: rowMenu
        objectName: "deviceRowMenu"
        property var row: null
        Instantiator {
            model: rowMenu.row ? rowMenu.row.menu : []
            delegate: ContextMenuItem {
                required property var modelData
                objectName: "deviceRowMenu_" + modelData.id
                text: modelData.text
                onTriggered: tab.tabNotifier.chooseRowMenu(rowMenu.row.key, modelData.id)
            }
            onObjectAdded: (index, object) => rowMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => rowMenu.removeItem(object)
        }
    }
}
