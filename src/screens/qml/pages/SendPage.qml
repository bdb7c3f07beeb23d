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
    readonly property deviceRecord ownDevice: ThisDevice.state

    SendPageModel {
        id: offer
        sessionId: page.sessionId
    }

    // Kept by cancel(), so the rows stay while the cancelled session goes.
    property bool kept: false
    property deviceRecord keptOwnDevice
    property deviceRecord keptTarget

    function cancel() {
        if (!offer.hasSession)
            return
        page.keptOwnDevice = page.ownDevice
        page.keptTarget = offer.target
        page.kept = true
        offer.cancel()
    }

    // The back action cancels the offer; the navigator then removes the page.
    function handleBack() {
        cancel()
        return false
    }

    background: Rectangle { color: Theme.bg }

    Label {
        visible: !offer.hasSession && !page.kept
        anchors.centerIn: parent
        text: "send page"
        color: Theme.onBg
    }

    ColumnLayout {
        visible: offer.hasSession || page.kept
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
            device: offer.hasSession ? offer.target : page.keptTarget
        }

        Item { Layout.fillHeight: true }

        InitialFadeTransition {
            visible: offer.hasSession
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
                        color: offer.waiting ? Theme.onBg : "orange"
                        text: offer.statusText
                    }
                    AbstractButton {
                        objectName: "sendErrorInfo"
                        visible: offer.errorMessage !== ""
                        implicitWidth: 24
                        implicitHeight: 24
                        contentItem: AppIcon { name: "info"; color: "orange"; size: 22 }
                        onClicked: Navigator.openDialog("ErrorDialog", { errorMessage: offer.errorMessage })
                    }
                }

                IconTextButton {
                    objectName: "sendPageButton"
                    Layout.alignment: Qt.AlignHCenter
                    raised: true
                    iconName: offer.waiting ? "close" : "checkCircle"
                    text: offer.waiting ? qsTranslate("general", "取消") : qsTranslate("general", "关闭")
                    onClicked: {
                        page.cancel()
                        Navigator.remove(page.navId)
                    }
                }
            }
        }
    }
}
