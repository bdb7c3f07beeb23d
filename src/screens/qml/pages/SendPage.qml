import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// Waits for the receiver's answer to an offer: this device, an arrow, the
// target, and the offer's state with one button. The send side removes the
// page when the offer is accepted or ends empty. navArgs: sessionId.
Page {
    id: page
    objectName: "sendPage"
    property int navId
    property var navArgs: ({})
    readonly property string sessionId: navArgs.sessionId || ""
    readonly property var sender: Providers.watch("sendProvider")
    readonly property var ownDevice: Providers.watch("deviceFullInfoProvider").state
    readonly property var session: {
        page.sender.state // re-read on every change of the sessions
        return page.sender.sessionState(page.sessionId)
    }
    readonly property bool hasSession: session !== null && session !== undefined
    readonly property string status: hasSession ? session.status : ""

    // Kept by cancel(), so the rows stay while the cancelled session goes.
    property var keptOwnDevice: null
    property var keptTarget: null

    function cancel() {
        const current = page.sender.sessionState(page.sessionId)
        if (!current)
            return
        page.keptOwnDevice = page.ownDevice
        page.keptTarget = current.target
        page.sender.cancel(page.sessionId)
    }

    // The back action cancels the offer; the navigator then removes the page.
    function handleBack() {
        cancel()
        return false
    }

    background: Rectangle { color: Theme.bg }

    Label {
        visible: !page.hasSession && page.keptTarget === null
        anchors.centerIn: parent
        text: "send page"
        color: Theme.onBg
    }

    ColumnLayout {
        visible: page.hasSession || page.keptTarget !== null
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.topMargin: 30
        anchors.bottomMargin: 30
        width: Math.min(550, parent.width - 30)
        spacing: 0

        Item { Layout.fillHeight: true }

        InitialSlideTransition {
            Layout.fillWidth: true
            DeviceListTile {
                objectName: "sendOwnDevice"
                width: parent.width
                device: page.ownDevice
            }
        }

        InitialFadeTransition {
            Layout.topMargin: 40
            Layout.bottomMargin: 40
            Layout.alignment: Qt.AlignHCenter
            AppIcon {
                name: "arrowDown"
                size: 36
                color: Theme.onBg
            }
        }

        DeviceListTile {
            objectName: "sendTargetDevice"
            Layout.fillWidth: true
            device: page.hasSession ? page.session.target : page.keptTarget
        }

        Item { Layout.fillHeight: true }

        InitialFadeTransition {
            visible: page.hasSession
            Layout.fillWidth: true
            ColumnLayout {
                width: parent.width
                spacing: 20

                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    visible: statusLine.text !== ""
                    spacing: 4
                    Label {
                        id: statusLine
                        objectName: "sendStatusLine"
                        horizontalAlignment: Text.AlignHCenter
                        color: page.status === "waiting" ? Theme.onBg : "orange"
                        text: {
                            switch (page.status) {
                            case "waiting": return qsTranslate("sendPage", "等待响应中...")
                            case "declined": return qsTranslate("sendPage", "对方拒绝了请求。")
                            case "recipientBusy": return qsTranslate("sendPage", "对方正在处理另一个请求。")
                            case "finishedWithErrors": return qsTranslate("general", "错误")
                            default: return ""
                            }
                        }
                    }
                    AbstractButton {
                        objectName: "sendErrorInfo"
                        visible: page.status === "finishedWithErrors" && !!page.session.errorMessage
                        implicitWidth: 24
                        implicitHeight: 24
                        contentItem: AppIcon { name: "info"; color: "orange"; size: 22 }
                        onClicked: Navigator.openDialog("ErrorDialog", { errorMessage: page.session.errorMessage })
                    }
                }

                IconTextButton {
                    objectName: "sendPageButton"
                    Layout.alignment: Qt.AlignHCenter
                    raised: true
                    iconName: page.status === "waiting" ? "close" : "checkCircle"
                    text: page.status === "waiting" ? qsTranslate("general", "取消") : qsTranslate("general", "关闭")
                    onClicked: {
                        page.cancel()
                        Navigator.remove(page.navId)
                    }
                }
            }
        }
    }
}
