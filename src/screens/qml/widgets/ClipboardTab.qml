import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The clipboard page of the home page: the clipboard contents that other
// devices put on this device's clipboard, newest first, 30 at a time and more
// as the list's end comes into view. Each entry can be copied again, deleted
// or opened in full; the title bar clears the whole history.
Item {
    id: tab
    objectName: "clipboardTab"

    Component.onCompleted: Qt.callLater(ClipboardHistory.start) // qmllint disable type

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 48
            color: Theme.titlebarBgColor
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 8
                Label {
                    objectName: "clipboardTitle"
                    text: "剪贴板"
                    font.pixelSize: 18
                    color: Theme.onSurface
                    Layout.fillWidth: true
                }
                CustomIconButton {
                    objectName: "clipboardClearAll"
                    iconName: "delete"
                    tip: "清空全部剪贴板记录"
                    onClicked: ClipboardHistory.clear()
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                objectName: "clipboardEmpty"
                anchors.centerIn: parent
                visible: ClipboardHistory.count === 0
                text: "暂无内容"
                color: Theme.onSurfaceVariant
            }

            ListView {
                id: list
                objectName: "clipboardList"
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                visible: ClipboardHistory.count > 0
                clip: true
                spacing: 8
                topMargin: 8
                bottomMargin: 8
                model: ClipboardHistory
                ScrollBar.vertical: ScrollBar {}
                // The next page is asked for as the end comes into view.
                onAtYEndChanged: if (atYEnd && count > 0 && !ClipboardHistory.allShown) ClipboardHistory.loadMore()

                Connections {
                    target: ClipboardHistory // qmllint disable type
                    // To the very top, the list's top margin included.
                    function onScrollToTop() {
                        list.positionViewAtBeginning()
                        list.contentY = list.originY - list.topMargin
                    }
                }

                delegate: Rectangle {
                    id: card
                    required property int index
                    required property double itemId
                    required property string timeText
                    required property string sender
                    required property string text
                    required property bool isLong
                    objectName: "clipboardEntry_" + index
                    width: ListView.view.width
                    implicitHeight: body.implicitHeight + 20
                    radius: 8
                    color: Theme.dark ? "#1c1c1c" : "#f0f0f0"

                    ColumnLayout {
                        id: body
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 6

                        RowLayout {
                            Layout.fillWidth: true
                            Label {
                                objectName: "clipboardEntryTime_" + card.index
                                text: card.timeText
                                color: "grey"
                                Layout.fillWidth: true
                            }
                            CustomIconButton {
                                objectName: "clipboardEntryDelete_" + card.index
                                implicitWidth: 24
                                implicitHeight: 24
                                iconName: "delete"
                                iconColor: Theme.secondary
                                tip: "删除本条记录"
                                onClicked: ClipboardHistory.remove(card.index)
                            }
                            CustomIconButton {
                                objectName: "clipboardEntryCopy_" + card.index
                                implicitWidth: 24
                                implicitHeight: 24
                                iconName: "copy"
                                iconColor: Theme.secondary
                                tip: "复制到剪贴板"
                                onClicked: ClipboardHistory.copy(card.index)
                            }
                        }
                        TextEdit {
                            objectName: "clipboardEntryText_" + card.index
                            Layout.fillWidth: true
                            text: card.text
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            color: Theme.chatListItemTitleColor
                            textFormat: TextEdit.PlainText
                        }
                        Button {
                            objectName: "clipboardEntryShowAll_" + card.index
                            visible: card.isLong
                            text: "查看全部"
                            palette.button: Theme.onBackground
                            palette.buttonText: Theme.background
                            onClicked: {
                                allDialog.text = ClipboardHistory.fullText(card.index)
                                allDialog.open()
                            }
                        }
                        Label {
                            objectName: "clipboardEntrySender_" + card.index
                            text: card.sender
                            color: "grey"
                            font.pixelSize: 12
                        }
                    }
                }

                footer: Label {
                    objectName: "clipboardListEnd"
                    width: list.width
                    horizontalAlignment: Text.AlignHCenter
                    topPadding: 8
                    text: ClipboardHistory.allShown ? "没有更多数据了" : "加载中"
                    color: "grey"
                }
            }
        }
    }

    Dialog {
        id: allDialog
        objectName: "clipboardAllDialog"
        property string text
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "全部内容"
        width: Math.min(560, parent ? parent.width - 48 : 560)
        height: Math.min(480, parent ? parent.height - 48 : 480)
        palette.window: Theme.surface
        palette.windowText: Theme.onSurface
        ScrollView {
            anchors.fill: parent
            TextArea {
                objectName: "clipboardAllText"
                text: allDialog.text
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
            }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "clipboardAllClose"
                text: "关闭"
                highlighted: true
                onClicked: allDialog.close()
            }
        }
    }
}
