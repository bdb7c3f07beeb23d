import QtQuick
import QtQuick.Controls
import Qinghedu

// The connections list: the account's own devices with the all-devices
// conversation, the drives and the peers on the local network, under the
// home header. Pulling the list down (or the header's refresh action)
// rescans; the "+" menu and the rows' context menus act through the tab's
// notifier.
Page {
    id: tab
    objectName: "connectionsTab"

    readonly property connectionsTabState tabState: ConnectionsTabActions.state
    readonly property connectionsSummary summary: ConnectionRows.summary
    readonly property bool animations: Animations.state
    readonly property color selectionColor: Theme.dark ? "#292929" : "#c9c9c9"

    function tapRow(row) {
        // Own devices show their file-helper conversation (brought up to
        // date with the cloud), peers their local-network conversation;
        // both through the desktop selection.
        ConnectionsTabActions.chooseRow(row.key)
    }

    background: Rectangle { color: Theme.background }

    header: PCHomeHeader {
        mainMenus: ConnectionsTabActions.mainMenus
        onRefreshRequested: refresher.start()
        onQrRequested: Navigator.openDialog("DeviceQRDialog")
        onMenuChosen: (id) => ConnectionsTabActions.chooseMainMenu(id)
    }

    Component.onCompleted: Qt.callLater(() => ConnectionsTabActions.init()) // qmllint disable type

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
            ConnectionsTabActions.refresh()
        }
    }
    Connections {
        target: ConnectionsTabActions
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

    // The header of the pull-to-refresh list: made the first time it shows,
    // then kept.
    Loader {
        id: refreshHeader
        objectName: "refreshHeader"
        readonly property real pulled: Math.max(0, listView.originY - listView.contentY)
        readonly property bool shown: refresher.phase === "running" || refresher.phase === "done" || pulled > 0
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(0, (refresher.phase === "running" || refresher.phase === "done" ? 50 : pulled) - height) / 2
        visible: shown
        active: false
        onShownChanged: if (shown) active = true
        sourceComponent: Column {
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
    }

    ListView {
        id: listView
        objectName: "connectionsList"
        anchors.fill: parent
        clip: true
        topMargin: refresher.phase === "running" || refresher.phase === "done" ? 50 : 0
        boundsBehavior: Flickable.DragOverBounds
        // The peers on the local network, row by row; the sections above
        // them (own devices, drives) are the header, the hint the footer.
        model: ConnectionRows.outside
        onDraggingChanged: {
            if (!dragging && refreshHeader.pulled >= refresher.threshold)
                refresher.start()
        }
        ScrollBar.vertical: ScrollBar {}

        // Each section is made while it shows (a signed-out start with no
        // drive and no peer shows none of them). A Loader keeps the height
        // of what it held: one that is off is hidden, so that the column
        // closes up when a section goes (signing out, the last drive deleted).
        header: Column {
            width: ListView.view ? ListView.view.width : 0
            Loader {
                width: parent.width
                visible: active
                active: tab.summary.showMyDevices === true
                sourceComponent: Column {
                    SectionTitle { text: "我的设备" }
                    FileHelperListItem {
                        width: parent.width
                        stateText: tab.summary.fileHelperStateText || ""
                        stateColor: tab.summary.fileHelperStateColor || "grey"
                        preview: tab.summary.fileHelperSubtitle || ""
                        highlightColor: tab.summary.fileHelperSelected ? tab.selectionColor : "transparent"
                        onTapped: PcUiState.selectFileHelper()
                    }
                    Repeater {
                        model: ConnectionRows.mine
                        delegate: DeviceRow {}
                    }
                }
            }
            Loader {
                width: parent.width
                visible: active
                active: PanList.count > 0
                sourceComponent: Column {
                    SectionTitle { text: "我的云盘" }
                    // The drive rows follow the drive list row by row.
                    Repeater {
                        model: PanList.model
                        delegate: UserPanListItem {
                            id: panRow
                            required property panListRow entry
                            width: parent ? parent.width : 0
                            row: entry
                            highlightColor: entry.selected ? tab.selectionColor : "transparent"
                            onMenuRequested: (x, y) => {
                                panMenu.row = entry
                                tab.popupMenu(panMenu, panRow, x, y)
                            }
                        }
                    }
                }
            }
            Loader {
                width: parent.width
                visible: active
                active: ConnectionRows.outside.count > 0 // qmllint disable type
                sourceComponent: SectionTitle { text: "外部设备" }
            }
        }

        delegate: DeviceRow {}

        footer: Item {
            width: ListView.view ? ListView.view.width : 0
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

    // A section's title.
    component SectionTitle: Label {
        objectName: "sectionTitle_" + text
        width: parent ? parent.width : 0
        leftPadding: 15
        topPadding: 12
        bottomPadding: 6
        horizontalAlignment: Text.AlignLeft
        font.pixelSize: 13
        color: Theme.onSecondaryContainer
    }

    // One device row of a row model (roles "key" and "entry").
    component DeviceRow: DeviceListItem {
        id: rowItem
        required property deviceRow entry
        width: ListView.view ? ListView.view.width : (parent ? parent.width : 0)
        row: entry
        highlightColor: row && row.selected ? tab.selectionColor : "transparent"
        onTapped: tab.tapRow(row)
        onMenuRequested: (x, y) => {
            rowMenu.row = row
            // Opened on the tab, not on the row, so that it stays open
            // when the row goes (its device left the list).
            tab.popupMenu(rowMenu, rowItem, x, y)
        }
    }

    // Each context menu is made the first time it opens (a menu with its
    // entries costs more to build than the list it belongs to) and kept.
    function popupMenu(menuLoader, item, x, y) {
        menuLoader.active = true
        const menu = menuLoader.item
        const at = item.mapToItem(menu.parent, x, y) // qmllint disable type
        menu.popup(at.x, at.y) // qmllint disable type
    }

    Loader {
        id: panMenu
        property panListRow row
        active: false
        source: PCHome.viewUrl("widgets/EntryMenu")
        onLoaded: {
            item.name = "panRowMenu" // qmllint disable type
            item.entries = [{ id: "settings", text: "云盘设置" }, { id: "delete", text: "删除云盘" }] // qmllint disable type
            item.chosen.connect((id) => id === "settings" ? PanActions.editDrive(panMenu.row.info) // qmllint disable type
                                                          : PanActions.deleteDrive(panMenu.row.info))
        }
    }

    // The context menu of the row it was opened on; it outlives list
    // rebuilds and acts on what the row shows when an entry is chosen.
    Loader {
        id: rowMenu
        property deviceRow row
        active: false
        source: PCHome.viewUrl("widgets/EntryMenu")
        onLoaded: {
            item.name = "deviceRowMenu" // qmllint disable type
            item.entries = Qt.binding(() => rowMenu.row ? rowMenu.row.menu : []) // qmllint disable type
            item.chosen.connect((id) => ConnectionsTabActions.chooseRowMenu(rowMenu.row.key, id)) // qmllint disable type
        }
    }
}
