import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The forward-to-drive sheet: navArgs.entity is the file to upload (a
// panLocalEntity). The person picks a drive and a folder; "转发到这里"
// uploads the file into that folder and the sheet stays open.
Popup {
    id: sheet
    objectName: "panSelectDialog"
    property int navId
    property var navArgs: ({})
    property string selectedKey: ""
    readonly property var drives: PanState.state
    readonly property var selected: {
        for (const d of drives) {
            if (d.data.uuid === selectedKey)
                return d
        }
        return null
    }
    parent: Overlay.overlay
    modal: true
    width: parent ? Math.min(parent.width, 800) : 600
    height: parent ? parent.height * 0.6 : 400
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 12
    background: Rectangle { color: Theme.background; radius: 16 }

    function choose(key) {
        selectedKey = key
        if (selected && selected.unlocked)
            PanFolderActions.listCurrent(key)
    }

    Component.onCompleted: Qt.callLater(() => { // qmllint disable type
        if (sheet.drives.length > 0)
            sheet.choose(sheet.drives[0].data.uuid)
    })

    contentItem: ColumnLayout {
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "panSelectClose"
                flat: true
                text: qsTranslate("general", "关闭")
                onClicked: Navigator.closeDialog(sheet.navId)
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "panSelectForward"
                flat: true
                text: qsTranslate("driveForward", "转发到这里")
                palette.buttonText: Theme.primary
                onClicked: if (sheet.selectedKey !== "") PanActions.forwardTo(sheet.selectedKey, sheet.navArgs.entity)
            }
        }
        ListView {
            objectName: "panSelectTiles"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            orientation: ListView.Horizontal
            spacing: 8
            model: sheet.drives
            delegate: ItemDelegate {
                required property userPanState modelData
                objectName: "panSelectTile_" + modelData.data.panInfo.name
                highlighted: modelData.data.uuid === sheet.selectedKey
                background: Rectangle {
                    radius: 8
                    color: parent.highlighted ? Theme.primaryContainer : Theme.surfaceVariant // qmllint disable type
                }
                contentItem: RowLayout {
                    spacing: 6
                    Image {
                        visible: source.toString() !== "" // qmllint disable type
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                        source: modelData.data.panInfo.logoUrl
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                    }
                    Label {
                        text: modelData.data.panInfo.name
                        color: Theme.onBg
                    }
                }
                onClicked: sheet.choose(modelData.data.uuid)
            }
        }
        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: !!sheet.selected && sheet.selected.unlocked && sheet.selected.serverUrl !== ""
            sourceComponent: ColumnLayout {
                spacing: 0
                PanFolderModel {
                    id: folder
                    driveKey: sheet.selectedKey
                }
                PanManagerControllerWidget {
                    Layout.fillWidth: true
                    model: folder
                }
                PanManagerWidget {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    model: folder
                }
            }
        }
        Label {
            objectName: "panSelectUnavailable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !sheet.selected || !sheet.selected.unlocked || sheet.selected.serverUrl === ""
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: qsTranslate("driveForward", "当前网盘无法访问")
            color: Theme.onSurfaceVariant
        }
    }
}
