import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The file-manager page of the home page: every file that the application
// holds, narrowed by source, name, size and type, twenty rows at a time and
// more as the list's end comes near. A click opens the file (images and
// videos in the gallery), a right click or a long press opens its menu.
Item {
    id: tab
    objectName: "fileManagerTab"

    readonly property bool selected: HomeTab.state === "fileManager"
    readonly property var sources: [
        { value: "all", label: "全部" }, { value: "localNetwork", label: "局域网" },
        { value: "cloudDisk", label: "云盘" }, { value: "cloudAssistant", label: "广域网" }]
    readonly property var types: [
        { value: "all", label: "全部" }, { value: "images", label: "图片" }, { value: "videos", label: "视频" },
        { value: "apks", label: "安装包" }, { value: "documents", label: "文档" }, { value: "others", label: "其他" }]
    readonly property var sizes: [
        { value: "all", label: "全部" }, { value: "small", label: "小文件(≤500M)" },
        { value: "medium", label: "中等(500M-2G)" }, { value: "large", label: "大文件(>2G)" }]
    readonly property var tagColors: ({ localNetwork: "#1e88e5", cloudAssistant: "#43a047", cloudDisk: "#8e24aa" })
    readonly property var tagLabels: ({ localNetwork: "局域网", cloudAssistant: "广域网", cloudDisk: "云盘" })

    function labelOf(list, value) {
        for (const item of list)
            if (item.value === value)
                return item.label
        return ""
    }
    function openRow(index, filePath, isMedia) {
        if (isMedia)
            FileManager.openGallery(index)
        else
            DesktopFiles.openFile(filePath)
    }

    // The list is rebuilt each time the tab is selected (once, when the
    // selection and the first build come together).
    onSelectedChanged: if (selected) Qt.callLater(FileManager.refresh) // qmllint disable type
    Component.onCompleted: if (selected) Qt.callLater(FileManager.refresh) // qmllint disable type

    // A tap outside the search field takes its focus away.
    TapHandler { onTapped: search.focus = false }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 56
            color: Theme.titlebarBgColor
            Column {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Label {
                    objectName: "fileManagerTitle"
                    text: "文件管理"
                    font.pixelSize: 18
                    color: Theme.onSurface
                }
                Label {
                    objectName: "fileManagerTotalSize"
                    text: FileManager.totalSizeText
                    font.pixelSize: 12
                    opacity: 0.7
                    color: Theme.onSurface
                }
            }
            AbstractButton {
                id: sizeButton
                objectName: "fileManagerSizeButton"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                implicitHeight: 32
                leftPadding: 8
                rightPadding: 4
                onClicked: sizeMenu.popup(sizeButton, 0, sizeButton.height)
                contentItem: Row {
                    spacing: 2
                    Label {
                        objectName: "fileManagerSizeLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: tab.labelOf(tab.sizes, FileManager.sizeType)
                        color: Theme.onSurface
                    }
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "arrowDropDown"
                        size: 20
                        color: Theme.onSurface
                    }
                }
                background: Rectangle {
                    radius: 4
                    color: sizeButton.hovered ? Theme.fillColor : "transparent"
                }
            }
        }

        ContextMenu {
            id: sizeMenu
            objectName: "fileManagerSizeMenu"
            Instantiator {
                model: tab.sizes
                onObjectAdded: (index, object) => sizeMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => sizeMenu.removeItem(object)
                delegate: MenuItem {
                    required property var modelData
                    objectName: "fileManagerSize_" + modelData.value
                    height: 48
                    onTriggered: FileManager.sizeType = modelData.value
                    contentItem: Row {
                        spacing: 8
                        leftPadding: 8
                        AppIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "check"
                            size: 18
                            color: Theme.primary
                            opacity: FileManager.sizeType === modelData.value ? 1 : 0
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.label
                            color: Theme.onBg
                        }
                    }
                }
            }
        }

        FilledTextField {
            id: search
            objectName: "fileManagerSearch"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            placeholderText: "搜索文件名称"
            leftPadding: 36
            rightPadding: clearSearch.visible ? 36 : Theme.inputHorizontalPadding
            onTextChanged: FileManager.searchText = text
            onAccepted: focus = false
            Keys.onEscapePressed: focus = false
            AppIcon {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: 18
                color: Theme.onSurfaceVariant
            }
            CustomIconButton {
                id: clearSearch
                objectName: "fileManagerSearchClear"
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 28
                implicitHeight: 28
                visible: FileManager.searchText !== ""
                iconName: "close"
                onClicked: search.clear()
            }
        }

        Row {
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            Layout.leftMargin: 16
            spacing: 8
            Repeater {
                model: tab.sources
                delegate: AbstractButton {
                    id: sourceButton
                    required property var modelData
                    readonly property bool current: FileManager.sourceFilter === modelData.value
                    objectName: "fileManagerSource_" + modelData.value
                    anchors.verticalCenter: parent.verticalCenter
                    implicitHeight: 32
                    implicitWidth: sourceLabel.implicitWidth + 28
                    onClicked: FileManager.sourceFilter = modelData.value
                    contentItem: Label {
                        id: sourceLabel
                        text: sourceButton.modelData.label
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: sourceButton.current ? Theme.primary : Theme.onSurface
                        font.weight: sourceButton.current ? Font.Medium : Font.Normal
                    }
                    background: Rectangle {
                        radius: 16
                        color: sourceButton.current ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1)
                                                    : "transparent"
                        border.color: sourceButton.current ? Theme.primary
                                                           : Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.5)
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            ListView {
                id: typeBar
                anchors.fill: parent
                anchors.leftMargin: 8
                orientation: ListView.Horizontal
                clip: true
                model: tab.types
                delegate: AbstractButton {
                    id: typeTab
                    required property var modelData
                    readonly property bool current: FileManager.typeTab === modelData.value
                    objectName: "fileManagerType_" + modelData.value
                    height: typeBar.height
                    implicitWidth: typeLabel.implicitWidth + 32
                    onClicked: FileManager.typeTab = modelData.value
                    contentItem: Label {
                        id: typeLabel
                        text: typeTab.modelData.label
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: typeTab.current ? Theme.primary : Theme.onSurface
                        font.weight: typeTab.current ? Font.Medium : Font.Normal
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: typeLabel.implicitWidth + 8
                        height: 2
                        visible: typeTab.current
                        color: Theme.primary
                    }
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.12)
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                objectName: "fileManagerEmpty"
                anchors.centerIn: parent
                visible: FileManager.count === 0
                text: "暂无内容"
                color: Theme.onSurfaceVariant
            }

            ListView {
                id: list
                objectName: "fileManagerList"
                anchors.fill: parent
                visible: FileManager.count > 0
                clip: true
                model: FileManager
                ScrollBar.vertical: ScrollBar {}
                // The next page loads by itself when the end comes within 70 px.
                function nearEnd() {
                    return !FileManager.noMore && count > 0 && contentY + height >= contentHeight - 70
                }
                // Asked again once the changes of this turn have settled.
                function loadIfNearEnd() {
                    if (nearEnd())
                        Qt.callLater(list.loadIfStillNearEnd) // qmllint disable type
                }
                function loadIfStillNearEnd() {
                    if (nearEnd())
                        FileManager.loadMore()
                }
                onContentYChanged: loadIfNearEnd()
                onContentHeightChanged: loadIfNearEnd()
                onHeightChanged: loadIfNearEnd()

                Connections {
                    target: FileManager
                    function onScrollToTop() { list.positionViewAtBeginning() }
                }

                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string fileName
                    required property string filePath
                    required property string fileType
                    required property string detailText
                    required property string source
                    required property string displayPath
                    required property bool isMedia
                    objectName: "fileManagerRow_" + index
                    width: ListView.view.width
                    implicitHeight: rowContent.implicitHeight + 24
                    color: rowMouse.containsMouse ? Theme.fillColor : "transparent"

                    RowLayout {
                        id: rowContent
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        anchors.topMargin: 12
                        anchors.bottomMargin: 12
                        spacing: 12
                        FilePathThumbnail {
                            Layout.alignment: Qt.AlignVCenter
                            width: 40
                            height: 40
                            radius: 4
                            path: row.filePath
                            fileType: row.fileType
                            cacheWidth: 40
                            backdrop: rowMouse.containsMouse ? Theme.fillColor : Theme.background
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                Label {
                                    objectName: "fileManagerRowName_" + row.index
                                    // As wide as the name, short of the tag's room.
                                    Layout.preferredWidth: Math.min(implicitWidth, parent.width - tagBox.implicitWidth - 8)
                                    text: row.fileName
                                    font.pixelSize: 14
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    color: Theme.onSurface
                                }
                                Rectangle {
                                    id: tagBox
                                    readonly property color tagColor: tab.tagColors[row.source] || "grey"
                                    implicitWidth: tag.implicitWidth + 8
                                    implicitHeight: tag.implicitHeight + 2
                                    radius: 2
                                    color: Qt.rgba(tagColor.r, tagColor.g, tagColor.b, 0.1)
                                    Label {
                                        id: tag
                                        objectName: "fileManagerRowTag_" + row.index
                                        anchors.centerIn: parent
                                        text: tab.tagLabels[row.source] || ""
                                        font.pixelSize: 12
                                        color: parent.tagColor
                                    }
                                }
                                Item { Layout.fillWidth: true }
                            }
                            Label {
                                objectName: "fileManagerRowInfo_" + row.index
                                Layout.topMargin: 4
                                text: row.detailText
                                font.pixelSize: 12
                                color: Theme.onSurfaceVariant
                            }
                            Label {
                                objectName: "fileManagerRowPath_" + row.index
                                Layout.topMargin: 2
                                Layout.fillWidth: true
                                text: row.displayPath
                                font.pixelSize: 12
                                opacity: 0.8
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: Theme.onSurfaceVariant
                            }
                        }
                    }

                    MouseArea {
                        id: rowMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        pressAndHoldInterval: 500
                        onClicked: (mouse) => {
                            if (mouse.button === Qt.RightButton)
                                rowMenu.openAt(row.index, mouse.x, mouse.y, row)
                            else
                                tab.openRow(row.index, row.filePath, row.isMedia)
                        }
                        onPressAndHold: (mouse) => rowMenu.openAt(row.index, mouse.x, mouse.y, row)
                        // A double click opens the file once, on its first
                        // click: handled here, its second click is no click.
                        onDoubleClicked: {}
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.08)
                    }
                }

                footer: Label {
                    objectName: "fileManagerListEnd"
                    width: list.width
                    horizontalAlignment: Text.AlignHCenter
                    topPadding: 8
                    bottomPadding: 8
                    text: FileManager.noMore ? "加载完成" : "加载中..."
                    color: "grey"
                }
            }
        }
    }

    // The menu of one row; it closes after a choice.
    ContextMenu {
        id: rowMenu
        objectName: "fileManagerMenu"
        property int row: -1
        property list<menuEntry> entries
        function openAt(index, x, y, item) {
            row = index
            entries = FileManager.menuItems(index)
            popup(item, x, y)
        }
        Instantiator {
            model: rowMenu.entries
            onObjectAdded: (index, object) => rowMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => rowMenu.removeItem(object)
            delegate: ContextMenuItem {
                required property menuEntry modelData
                objectName: "fileManagerMenu_" + modelData.id
                text: modelData.text
                onTriggered: FileManager.triggerMenu(rowMenu.row, modelData.id)
            }
        }
    }
}
