import QtQuick
import QtQuick.Controls
import Qinghedu

// The root view: the desktop window, its home page, the navigator's pages and
// dialogs, and the global overlay.
ApplicationWindow {
    id: root
    objectName: "mainWindow"
    // "青禾渡 - " and this device's name.
    title: settings && settings.alias ? "青禾渡 - " + settings.alias : "青禾渡"
    width: 1000
    height: 700
    minimumWidth: 400
    minimumHeight: 500
    visible: false

    readonly property settingsState settings: Settings.state
    // Off while the user has switched animations off or the window sleeps:
    // pages then change without a transition.
    readonly property bool animations: Animations.state

    // Every control of the window takes the theme's colours: text on the
    // page background, filled input fields, buttons in the primary colour.
    color: Theme.bg
    font.family: Theme.fontFamily
    palette.window: Theme.bg
    palette.windowText: Theme.onBg
    palette.base: Theme.fillColor
    palette.alternateBase: Theme.surfaceVariant
    palette.text: Theme.onBg
    palette.placeholderText: Theme.onSurfaceVariant
    // Raised buttons: the card colour, text in the primary colour (white in
    // the dark theme).
    palette.button: Theme.cardColorWithElevation
    palette.buttonText: Theme.dark ? "white" : Theme.primary
    palette.brightText: Theme.onPrimary
    palette.highlight: Theme.primary
    palette.highlightedText: Theme.onPrimary
    palette.light: Theme.surface
    palette.midlight: Theme.surfaceVariant
    palette.mid: Theme.outlineVariant
    palette.dark: Theme.outline
    palette.shadow: Theme.shadow
    palette.link: Theme.primary
    palette.toolTipBase: Theme.inverseSurface
    palette.toolTipText: Theme.onInverseSurface

    // Pages live in screens/qml/pages, dialogs in screens/qml/dialogs; both
    // are pushed by name through the navigator.
    function pageUrl(name) { return Qt.resolvedUrl("pages/" + name + ".qml") }
    function dialogUrl(name) { return Qt.resolvedUrl("dialogs/" + name + ".qml") }

    // The back action (Escape, the back button): the current page may veto it
    // by defining handleBack() and answering true.
    function goBack() {
        // The dialog in front answers it, unless a page came over it since.
        const top = dialogs.count > 0 ? dialogs.itemAt(dialogs.count - 1) : null
        if (top && !top.covered) { // qmllint disable type
            top.close() // qmllint disable type
            return
        }
        // While pages wait to come or go, the page in front may already have
        // left the navigator: the back action would answer for the wrong one.
        if (root.pendingPageChanges.length > 0)
            return
        const page = stack.currentItem
        if (!page || stack.depth <= 1)
            return
        if (typeof page.handleBack === "function" && page.handleBack())
            return
        Navigator.pop()
    }

    StackView {
        id: stack
        objectName: "pageStack"
        anchors.fill: parent
        initialItem: PCHomePage {}
        focus: true
        // The pushed page slides in from the right over the page beneath,
        // which moves a third of the way left; popping reverses it.
        pushEnter: root.animations ? slideInFromRight : null
        pushExit: root.animations ? slideToTheLeft : null
        popEnter: root.animations ? slideInFromLeft : null
        popExit: root.animations ? slideOutToTheRight : null
        replaceEnter: root.animations ? slideInFromRight : null
        replaceExit: root.animations ? slideToTheLeft : null
        Keys.onEscapePressed: root.goBack()
        onBusyChanged: if (!busy) root.applyPendingPageChanges()
        // Select activates the focused control.
        Keys.onSelectPressed: {
            const control = root.activeFocusItem
            if (control && typeof control.clicked === "function")
                control.clicked()
        }
    }

    readonly property int routeTransitionMs: 400

    // Pages that come or go while a transition runs wait for its end and then
    // come or go at once, in their order; a page that goes before its turn is
    // never made. The stack keeps every page that leaves during a transition
    // until no transition runs any more, so pages that follow each other
    // quickly (offers from a busy or hostile sender, each with its page)
    // would otherwise all be alive together, and what they took at that peak
    // is not given back.
    property var pendingPageChanges: []
    function showPage(id, name, args, operation) {
        const component = Qt.createComponent(root.pageUrl(name))
        const page = component.status === Component.Ready
                ? stack.push(component, { navId: id, navArgs: args }, operation) : null
        if (!page) {
            console.warn("Cannot open page " + name + ": " + component.errorString())
            Navigator.remove(id)
        }
    }
    function hidePage(id, operation) {
        for (let depth = stack.depth - 1; depth > 0; --depth) {
            const page = stack.get(depth, StackView.DontLoad)
            if (page && page.navId === id) {
                stack.pop(stack.get(depth - 1, StackView.DontLoad), operation)
                return
            }
        }
    }
    function changeLater() { return stack.busy || pendingPageChanges.length > 0 }
    function applyPendingPageChanges() {
        while (pendingPageChanges.length > 0 && !stack.busy) {
            const change = pendingPageChanges.shift()
            if (change.show)
                showPage(change.id, change.name, change.args, StackView.Immediate)
            else
                hidePage(change.id, StackView.Immediate)
        }
    }
    Transition {
        id: slideInFromRight
        NumberAnimation { property: "x"; from: stack.width; to: 0; duration: root.routeTransitionMs; easing.type: Easing.OutCubic }
    }
    Transition {
        id: slideToTheLeft
        NumberAnimation { property: "x"; from: 0; to: -stack.width / 3; duration: root.routeTransitionMs; easing.type: Easing.OutCubic }
    }
    Transition {
        id: slideInFromLeft
        NumberAnimation { property: "x"; from: -stack.width / 3; to: 0; duration: root.routeTransitionMs; easing.type: Easing.OutCubic }
    }
    Transition {
        id: slideOutToTheRight
        NumberAnimation { property: "x"; from: 0; to: stack.width; duration: root.routeTransitionMs; easing.type: Easing.OutCubic }
    }

    Connections {
        target: Navigator
        function onPushed(id, name, dialog, args) {
            if (dialog) {
                dialogModel.append({ navId: id, name: name })
                return
            }
            if (root.changeLater())
                root.pendingPageChanges.push({ show: true, id: id, name: name, args: args })
            else
                root.showPage(id, name, args, StackView.PushTransition)
        }
        function onRemoved(id) {
            root.collectAfterRemoval()
            for (let i = 0; i < dialogModel.count; ++i) {
                if (dialogModel.get(i).navId === id) {
                    dialogModel.remove(i)
                    return
                }
            }
            const pending = root.pendingPageChanges.findIndex(change => change.show && change.id === id)
            if (pending >= 0)
                root.pendingPageChanges.splice(pending, 1)
            else if (root.changeLater())
                root.pendingPageChanges.push({ show: false, id: id })
            else
                root.hidePage(id, StackView.PopTransition)
        }
        function onBackRequested() { root.goBack() }
    }

    // A page or dialog that left holds what its JavaScript objects own (the
    // state maps it read, the objects made for it) until the engine collects
    // garbage, and the engine does that only when its own heap runs short,
    // which these small objects hardly touch: every offer's receive or
    // progress page would stay in memory. Collect once the page is gone
    // (after its transition); while pages keep going in quick succession
    // (offers from a busy or hostile sender), every tenth removal too.
    property int removalsSinceCollect: 0
    function collectAfterRemoval() {
        collectTimer.restart()
        if (++removalsSinceCollect >= 10)
            collectGarbage()
    }
    function collectGarbage() {
        removalsSinceCollect = 0
        gc()
    }
    Timer {
        id: collectTimer
        interval: root.routeTransitionMs + 200
        onTriggered: root.collectGarbage()
    }

    // A file that cannot be opened, or a refused file dialog, is told in a dialog.
    Connections {
        target: DesktopFiles
        function onCannotOpenFile(path, title, text, closeLabel) {
            Navigator.openDialog("CannotOpenFileDialog", { path: path })
        }
        function onNoPermission(title, text, closeLabel) {
            Navigator.openDialog("NoPermissionDialog", {})
        }
    }

    ListModel { id: dialogModel }

    // Each dialog is a Popup whose navId/navArgs are set here; closing it
    // without a result (Escape, a click outside) answers nothing. Dialogs are
    // drawn above every page, so a page that comes after a dialog (an offer
    // arriving while a drive's transfer sheet is open) covers it: the dialog
    // is hidden, unanswered, until that page goes, and then shown again.
    Repeater {
        id: dialogs
        model: dialogModel
        delegate: Loader {
            id: dialogLoader
            required property int navId
            required property string name
            readonly property bool covered: Navigator.topPageId > navId
            function close() { if (item) item.close() } // qmllint disable type
            Component.onCompleted: setSource(root.dialogUrl(name), { navId: navId, navArgs: Navigator.arguments(navId) })
            onStatusChanged: if (status === Loader.Error) Navigator.closeDialog(navId)
            onLoaded: if (!covered) item.open() // qmllint disable type
            onCoveredChanged: {
                if (!item)
                    return
                if (covered)
                    item.close() // qmllint disable type
                else
                    item.open() // qmllint disable type
            }
            Connections {
                target: dialogLoader.item
                ignoreUnknownSignals: true
                function onClosed() {
                    if (!dialogLoader.covered)
                        Navigator.closeDialog(dialogLoader.navId)
                }
            }
        }
    }

    // In the popup layer, above every open dialog and menu: a toast or the
    // busy text of a dialog's action is never hidden behind it.
    ToastOverlay {
        parent: Overlay.overlay
        anchors.fill: parent
    }
    SnackBar {
        parent: Overlay.overlay
        anchors.fill: parent
    }
}
