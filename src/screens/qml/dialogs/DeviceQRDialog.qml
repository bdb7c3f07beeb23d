import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// This device's connect QR code, redrawn whenever this device, its addresses
// or the server change. Answers nothing.
Dialog {
    id: dialog
    objectName: "deviceQrDialog"
    property int navId
    property var navArgs: ({})
    readonly property deviceQrState qr: DeviceQr.state

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: "设备码"
    // The dialog takes the theme's surface; the code brings its own light
    // square, so scanners read it in both brightnesses.
    palette.window: Theme.surface
    palette.windowText: Theme.onSurface
    palette.button: Theme.surface
    palette.buttonText: Theme.onSurface
    background: Rectangle {
        color: Theme.surface
        radius: Theme.radius
        border.color: Theme.outlineVariant
    }

    ColumnLayout {
        spacing: 8
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "扫码快速连接"
            font.pixelSize: 16
        }
        Item {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 300
            Layout.preferredHeight: 300
            Layout.margins: 12
            QrCode {
                id: code
                objectName: "deviceQrCode"
                anchors.fill: parent
                visible: dialog.qr.serverRunning
                text: dialog.qr.payload
            }
            // The logo at the centre, a fifth of the code's width.
            Rectangle {
                anchors.centerIn: parent
                visible: code.visible
                width: 68
                height: 68
                radius: 12
                color: code.background
                Image {
                    anchors.centerIn: parent
                    width: 60
                    height: 60
                    source: "qrc:/assets/img/logo-64.png"
                    fillMode: Image.PreserveAspectFit
                }
            }
            // Without a running server there is no address to connect to.
            Label {
                objectName: "deviceQrServerStopped"
                anchors.centerIn: parent
                visible: !dialog.qr.serverRunning
                text: "服务未启动"
                color: Theme.onSurfaceVariant
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "deviceQrClose"
            text: "关闭"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            onClicked: dialog.close()
        }
    }
}
