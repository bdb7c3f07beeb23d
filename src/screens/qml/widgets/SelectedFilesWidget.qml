import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The outbox card: a summary with the entries' thumbnails and the buttons
// "编辑", "网页分享" and "发送". Absent while the outbox is empty. "发送"
// runs sendFiles(), which a user of the card may replace; by default it
// offers the outbox to `targetDevice`.
Item {
    id: card
    objectName: "selectedFilesWidget"
    property deviceRecord targetDevice
    property var sendFiles: function () { Outbox.sendTo(card.targetDevice) }
    implicitHeight: Outbox.count > 0 ? pane.implicitHeight : 0
    implicitWidth: pane.implicitWidth
    visible: Outbox.count > 0

    Pane {
        id: pane
        anchors.fill: parent
        leftPadding: 16
        rightPadding: 16
        topPadding: 12
        bottomPadding: 8
        background: Rectangle { color: Theme.cardColorWithElevation; radius: Theme.radius }

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                AppIcon { name: "inbox"; color: Theme.onBg; size: 20 }
                Label {
                    Layout.fillWidth: true
                    text: "待发文件箱"
                    color: Theme.onBg
                    font.pixelSize: 16
                    font.weight: Font.Medium
                }
                ToolButton {
                    objectName: "selectedFilesWidgetClear"
                    contentItem: AppIcon { name: "close"; color: Theme.onBg; size: 20 }
                    onClicked: Outbox.reset()
                }
            }
            Label {
                Layout.topMargin: 5
                objectName: "selectedFilesWidgetCount"
                text: qsTranslate("sendTab", "文件：") + Outbox.count
                color: Theme.onBg
            }
            Label {
                text: qsTranslate("sendTab", "大小：") + Outbox.totalSizeText
                color: Theme.onBg
            }
            ListView {
                Layout.topMargin: 10
                Layout.fillWidth: true
                Layout.preferredHeight: 50
                orientation: ListView.Horizontal
                spacing: 10
                clip: true
                model: Outbox.model
                delegate: CrossFileThumbnail {
                    required entry
                }
            }
            RowLayout {
                Layout.topMargin: 10
                Layout.fillWidth: true
                IconTextButton {
                    objectName: "selectedFilesWidgetEdit"
                    text: qsTranslate("general", "编辑")
                    onClicked: Navigator.pushPage("SelectedFilesPage", {})
                }
                Item { Layout.fillWidth: true }
                IconTextButton {
                    objectName: "selectedFilesWidgetWebShare"
                    text: "网页分享"
                    onClicked: Navigator.pushPage("WebSendPage", { files: Outbox.entries })
                }
                Item { implicitWidth: 15 }
                IconTextButton {
                    objectName: "selectedFilesWidgetSend"
                    raised: true
                    iconName: "send"
                    text: qsTranslate("general", "发送")
                    onClicked: card.sendFiles() // qmllint disable type
                }
            }
        }
    }
}
