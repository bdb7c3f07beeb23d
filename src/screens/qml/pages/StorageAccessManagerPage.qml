import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The account's object-storage configurations: choosing the one in use,
// adding one and editing one. navArgs.onSwitched, when given, runs after each
// successful switch.
Page {
    id: page
    objectName: "storageAccessManagerPage"
    property int navId
    property var navArgs: ({})

    background: Rectangle { color: Theme.bg }

    StorageAccessManagerModel {
        id: manager
        switchedCallback: page.navArgs.onSwitched || null
    }
    // The first read waits for the page's first frame.
    Component.onCompleted: Qt.callLater(manager.load) // qmllint disable type

    function openForm(config) {
        Navigator.pushPage("StorageAccessSettingsPage", { config: config, onChanged: () => manager.load() })
    }

    header: ToolBar {
        background: Rectangle { color: Theme.bg }
        RowLayout {
            anchors.fill: parent
            anchors.rightMargin: 8
            SettingsAppBar {
                objectName: "storageManagerBar"
                Layout.fillWidth: true
                title: "存储访问管理"
            }
            CustomIconButton {
                objectName: "storageManagerAdd"
                iconName: "add"
                tip: "添加新配置"
                onClicked: page.openForm({})
            }
        }
    }

    ColumnLayout {
        objectName: "storageManagerEmpty"
        visible: manager.configs.length === 0
        anchors.centerIn: parent
        spacing: 12

        Button {
            objectName: "storageManagerAddFirst"
            Layout.alignment: Qt.AlignHCenter
            text: "添加新配置"
            padding: 12
            leftPadding: 24
            rightPadding: 24
            contentItem: Label {
                text: parent.text // qmllint disable type
                color: Theme.onPrimary
                horizontalAlignment: Text.AlignHCenter
            }
            background: Rectangle {
                radius: height / 2
                color: parent.down ? Qt.darker(Theme.primary, 1.1) : Theme.primary // qmllint disable type
            }
            onClicked: page.openForm({})
        }
        Button {
            objectName: "storageManagerDocs"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            text: manager.docsLabel
            contentItem: Label {
                text: parent.text // qmllint disable type
                color: Theme.primary
                horizontalAlignment: Text.AlignHCenter
            }
            onClicked: manager.openDocs()
        }
    }

    ResponsiveListView {
        objectName: "storageManagerList"
        anchors.fill: parent
        visible: manager.configs.length > 0

        Repeater {
            model: manager.configs
            delegate: ItemDelegate {
                id: row
                required property storageConfigRow modelData
                required property int index
                objectName: "storageConfigRow_" + index
                height: 64
                background: Rectangle {
                    color: row.hovered ? Qt.rgba(Theme.onBg.r, Theme.onBg.g, Theme.onBg.b, Theme.hoverOpacity) : "transparent"
                    radius: Theme.radius
                }
                onClicked: manager.choose(row.modelData.id)
                contentItem: RowLayout {
                    spacing: 8
                    ThemedRadioButton {
                        objectName: "storageConfigRadio_" + row.index
                        checked: manager.selectedId === row.modelData.id
                        // The radio shows the cloud's choice, never its own.
                        onClicked: {
                            checked = Qt.binding(() => manager.selectedId === row.modelData.id)
                            manager.choose(row.modelData.id)
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            objectName: "storageConfigTitle_" + row.index
                            Layout.fillWidth: true
                            text: row.modelData.title
                            color: Theme.onSurface
                            font.pixelSize: 15
                            elide: Text.ElideRight
                        }
                        Label {
                            objectName: "storageConfigSubTitle_" + row.index
                            Layout.fillWidth: true
                            text: row.modelData.subTitle
                            color: Theme.onSurfaceVariant
                            font.pixelSize: 12
                            elide: Text.ElideRight
                        }
                    }
                    CustomIconButton {
                        objectName: "storageConfigEdit_" + row.index
                        iconName: "edit"
                        tip: "修改"
                        onClicked: page.openForm(manager.formConfig(row.modelData.id))
                    }
                }
            }
        }
    }
}
