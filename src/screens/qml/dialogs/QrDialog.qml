import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// One address as a QR code, and the number of browsers waiting for an answer
// while web send is on. navArgs: data.
Dialog {
    id: dialog
    objectName: "qrDialog"
    property int navId
    property var navArgs: ({})
    readonly property string qrData: navArgs.data || ""

    WebSendPageModel { id: webSend }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: qsTranslate("dialogs.qr", "二维码")
    palette.window: Theme.surface
    palette.windowText: Theme.onSurface
    background: Rectangle {
        color: Theme.surface
        radius: Theme.radius
        border.color: Theme.outlineVariant
    }

    ColumnLayout {
        spacing: 10
        Item {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 240
            Layout.preferredHeight: 240
            Layout.margins: 12
            QrCode {
                id: code
                objectName: "qrDialogCode"
                anchors.fill: parent
                text: dialog.qrData
            }
            // The logo at the centre, a fifth of the code's width.
            Rectangle {
                anchors.centerIn: parent
                width: code.width / 5 + 4
                height: width
                radius: 8
                color: code.background
                Image {
                    anchors.centerIn: parent
                    width: code.width / 5
                    height: width
                    source: "qrc:/assets/img/logo-64.png"
                    fillMode: Image.PreserveAspectFit
                }
            }
        }
        Label {
            objectName: "qrDialogText"
            Layout.alignment: Qt.AlignHCenter
            horizontalAlignment: Text.AlignHCenter
            text: dialog.qrData
            color: Theme.onSurface
        }
        Label {
            objectName: "qrDialogPending"
            Layout.alignment: Qt.AlignHCenter
            visible: webSend.pendingCount > 0
            text: qsTranslate("webSharePage", "待处理请求: ") + webSend.pendingCount
            color: "orange"
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "qrDialogClose"
            text: qsTranslate("general", "关闭")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            onClicked: dialog.close()
        }
    }
}
