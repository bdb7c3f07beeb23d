import QtQuick
import QtQuick.Controls
import Qinghedu.State

// The root view: the desktop window with its home page.
ApplicationWindow {
    id: root
    objectName: "mainWindow"
    title: "青禾渡"
    width: 1000
    height: 700
    minimumWidth: 400
    minimumHeight: 500
    visible: false

    readonly property var settings: Providers.watch("settingsProvider").state

    HomePage {
        anchors.fill: parent
    }
}
