import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The desktop home page: the navigation column beside the connections,
// file-manager and clipboard pages. The whole page takes dropped files into
// the outbox; clicks on the file manager's entries arrive here too.
Page {
    id: page
    objectName: "pcHomePage"

    readonly property string homeTab: HomeTab.state
    readonly property var tabNames: ["connections", "fileManager", "clipboard"]
    readonly property int pageIndex: Math.max(0, tabNames.indexOf(homeTab))

    background: Rectangle { color: Theme.background }

    // Every drop is taken; nothing is highlighted while dragging.
    DropArea {
        objectName: "homeDropArea"
        anchors.fill: parent
        onDropped: (drop) => {
            if (!drop.hasUrls)
                return
            drop.accept(Qt.CopyAction)
            PCHome.dropFiles(drop.urls)
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        PcNavigation {
            Layout.fillHeight: true
            onTabSelected: (index) => PCHome.goToPage(index)
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: page.pageIndex

            // The connections page is built anew each time it is shown.
            Loader {
                objectName: "connectionsPageLoader"
                active: page.pageIndex === 0
                sourceComponent: PCConnectionsTab {}
            }
            // The file-manager and clipboard pages keep their state once built.
            HomeTabPage {
                objectName: "fileManagerPage"
                viewName: "widgets/FileManagerTab"
                shown: page.pageIndex === 1
            }
            HomeTabPage {
                objectName: "clipboardPage"
                viewName: "widgets/ClipboardTab"
                shown: page.pageIndex === 2
            }
        }
    }

    Connections {
        target: ShortcutMenu
        function onClicked(key, path) { PCHome.onShortcutMenuClicked(key, path) }
    }

    // The paste hotkey; a focused text field keeps its own paste.
    Shortcut {
        sequence: "Ctrl+V"
        context: Qt.WindowShortcut
        onActivated: PCHome.pasteFiles()
    }

    Connections {
        target: Qt.application
        function onStateChanged() {
            const names = ["suspended", "hidden", "inactive", "resumed"]
            const index = [Qt.ApplicationSuspended, Qt.ApplicationHidden, Qt.ApplicationInactive,
                           Qt.ApplicationActive].indexOf(Qt.application.state) // qmllint disable type
            PCHome.lifecycleStateChanged("AppLifecycleState." + (names[index] || "detached"))
        }
    }

    // Its loading step (history, outbox, drives) runs once the window has
    // shown its first frame: the root view starts it.
    Component.onCompleted: PCHome.start()
    Component.onDestruction: PCHome.stop()
}
