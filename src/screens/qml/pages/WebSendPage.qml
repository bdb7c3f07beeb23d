import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// "分享为链接": while shown, the LAN server serves navArgs.files to browsers;
// each browser that asks is listed to be accepted or declined. Leaving the
// page restarts the server from the settings.
Page {
    id: page
    objectName: "webSendPage"
    property int navId
    property var navArgs: ({})

    WebSendPageModel {
        id: model
        files: page.navArgs.files || []
        onLeft: Navigator.remove(page.navId)
    }

    // The back action waits for the server to be restored; the model then
    // removes the page.
    function handleBack() {
        model.leave()
        return true
    }

    Component.onCompleted: Qt.callLater(function () { model.start(false) }) // qmllint disable type

    background: Rectangle { color: Theme.bg }

    header: ToolBar {
        background: Rectangle { color: Theme.bg }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "webSendBack"
                contentItem: AppIcon { name: "arrowBack"; color: Theme.onBg }
                onClicked: Navigator.back()
            }
            Label {
                Layout.fillWidth: true
                text: qsTranslate("webSharePage", "分享为链接")
                color: Theme.onBg
                font.pixelSize: 20
            }
        }
    }

    // Starting or stopping the server.
    ColumnLayout {
        objectName: "webSendBusy"
        anchors.centerIn: parent
        visible: model.pageState === "initializing" || model.pageState === "stopping"
        spacing: 20
        BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: model.pageState === "stopping" ? qsTranslate("webSharePage", "正在停止服务器...")
                                                 : qsTranslate("webSharePage", "正在启动服务器...")
            color: Theme.onBg
            font.pixelSize: 22
        }
    }

    ColumnLayout {
        objectName: "webSendError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 550)
        visible: model.pageState === "error"
        spacing: 10
        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "errorOutline"
            color: Theme.error
            size: 48
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTranslate("webSharePage", "在启动服务器过程中发生了错误。")
            color: Theme.onBg
            font.pixelSize: 22
        }
        TextEdit {
            objectName: "webSendErrorText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            readOnly: true
            selectByMouse: true
            text: model.startError
            color: Theme.onBg
        }
    }

    ResponsiveListView {
        objectName: "webSendRunning"
        anchors.fill: parent
        visible: model.pageState === "running"

        Label {
            text: model.addresses.length === 1 ? qsTranslate("webSharePage", "在浏览器中打开本链接:")
                                               : qsTranslate("webSharePage", "在浏览器中打开其中的一个链接:")
            color: Theme.onBg
            font.pixelSize: 16
            font.weight: Font.Medium
        }
        Item { width: 1; height: 10 }
        Rectangle {
            color: Theme.secondaryContainer
            radius: Theme.radius
            height: addressColumn.implicitHeight + 20
            Column {
                id: addressColumn
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 6
                Repeater {
                    model: model.addresses
                    RowLayout {
                        required property string modelData
                        required property int index
                        width: addressColumn.width
                        TextEdit {
                            objectName: "webSendAddress" + index
                            Layout.fillWidth: true
                            readOnly: true
                            selectByMouse: true
                            text: modelData
                            color: Theme.onSecondaryContainer
                        }
                        ToolButton {
                            objectName: "webSendCopy" + index
                            implicitWidth: 28
                            implicitHeight: 28
                            contentItem: AppIcon { name: "copy"; size: 16; color: Theme.onSecondaryContainer }
                            onClicked: model.copy(modelData)
                        }
                        ToolButton {
                            objectName: "webSendQr" + index
                            implicitWidth: 28
                            implicitHeight: 28
                            contentItem: AppIcon { name: "qr"; size: 16; color: Theme.onSecondaryContainer }
                            onClicked: Navigator.openDialog("QrDialog", { data: modelData })
                        }
                    }
                }
            }
        }
        Item { width: 1; height: 20 }
        Label {
            text: qsTranslate("webSharePage", "请求")
            color: Theme.onBg
            font.pixelSize: 16
            font.weight: Font.Medium
        }
        Item { width: 1; height: 10 }
        Label {
            objectName: "webSendNoRequests"
            visible: model.requests.count === 0 // qmllint disable type
            text: qsTranslate("webSharePage", "尚无请求。")
            color: Theme.onBg
        }
        Item { width: 1; height: 30; visible: model.requests.count === 0 } // qmllint disable type
        Repeater {
            model: model.requests
            Rectangle {
                required property string sessionId
                required property string deviceInfo
                required property string ip
                required property bool waiting
                required property bool brokenOff
                required property int index
                objectName: "webSendRequest" + index
                color: Theme.surface
                radius: Theme.radius
                height: requestRow.implicitHeight + 20
                RowLayout {
                    id: requestRow
                    x: 12
                    y: 10
                    width: parent.width - 24
                    Column {
                        Layout.fillWidth: true
                        spacing: 5
                        Label {
                            text: deviceInfo
                            color: waiting ? "orange" : Theme.onSurface
                            font.pixelSize: 16
                        }
                        Label { text: ip; color: "grey" }
                    }
                    ToolButton {
                        objectName: "webSendDecline" + index
                        visible: waiting
                        contentItem: AppIcon { name: "close"; color: Theme.onSurface }
                        onClicked: model.decline(sessionId)
                    }
                    ToolButton {
                        objectName: "webSendAccept" + index
                        visible: waiting
                        contentItem: AppIcon { name: "checkCircle"; color: Theme.primary }
                        onClicked: model.accept(sessionId)
                    }
                    Label {
                        objectName: "webSendAccepted" + index
                        visible: !waiting
                        text: brokenOff ? qsTranslate("webSharePage", "下载中断") : qsTranslate("general", "已接受")
                        color: brokenOff ? Theme.error : Theme.onSurface
                    }
                }
            }
        }
        Item { width: 1; height: 10; visible: model.requests.count > 0 } // qmllint disable type
        RowLayout {
            spacing: 10
            Label {
                text: qsTranslate("settingsTab.network", "加密")
                color: Theme.onBg
                font.pixelSize: 16
                font.weight: Font.Medium
            }
            ThemedCheckBox {
                objectName: "webSendEncrypted"
                checked: model.encrypted
                onToggled: model.start(checked)
            }
            Item { Layout.fillWidth: true }
        }
        Label {
            objectName: "webSendCertificateNotice"
            visible: model.encrypted
            wrapMode: Text.Wrap
            text: qsTranslate("webSharePage", "青禾渡 使用自签名证书。您需要在浏览器中接受它。")
            color: "orange"
        }
    }
}
