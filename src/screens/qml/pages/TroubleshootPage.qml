import QtQuick
import QtQuick.Controls
import Qinghedu

// Common problems with their solutions and one-press fixes. The firewall
// texts and commands follow the configured port.
Page {
    id: page
    objectName: "troubleshootPage"
    property int navId
    property var navArgs: ({})
    readonly property settingsState settings: Settings.state
    readonly property int port: settings ? settings.port : 53317
    // The commands of the firewall fix follow the running firewall and the port.
    onPortChanged: Troubleshoot.inspect(port)
    Component.onCompleted: Troubleshoot.inspect(port)

    background: Rectangle { color: Theme.bg }
    header: TextPageHeader {
        title: qsTranslate("troubleshootPage", "故障排除")
        backName: "troubleshootBack"
    }

    ResponsiveListView {
        anchors.fill: parent
        maxWidth: 550
        narrowHorizontalPadding: 15
        narrowVerticalPadding: 30

        Label {
            text: qsTranslate("troubleshootPage", "应用没有按预期工作？您可以在这里找到常用解决方案。")
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.onBg
        }
        Item { implicitHeight: 5 }
        TroubleshootItem {
            objectName: "troubleshootPermission"
            symptom: "本设备接收文件失败"
            solution: "可能是某些权限未授予，如文件读写、图片读取"
            primaryId: "requestPermission"
            primaryLabel: "请求授权"
            port: page.port
        }
        TroubleshootItem {
            objectName: "troubleshootFirewall"
            symptom: qsTranslate("troubleshootPage.firewall", "此设备可以发送文件至其他设备，但其它设备无法发送文件到此设备。")
            solution: qsTranslate("troubleshootPage.firewall", "这最可能是由防火墙引起的。你可以通过在端口 %1 上允许（UDP 和 TCP）的传入请求来解决这个问题。").arg(page.port)
            primaryId: "firewallFix"
            primaryLabel: qsTranslate("troubleshootPage", "自动修复")
            secondaryId: "firewallOpen"
            secondaryLabel: qsTranslate("troubleshootPage.firewall", "打开防火墙")
            port: page.port
            commands: Troubleshoot.firewallCommands
        }
        TroubleshootItem {
            objectName: "troubleshootNoConnection"
            symptom: qsTranslate("troubleshootPage.noConnection", "双方设备均无法发现对方或者分享文件。")
            solution: qsTranslate("troubleshootPage.noConnection", "当问题发生在双方设备上时，请先确认双方设备处于同一 Wi‑Fi 网络内，且有相同的网络（端口、多播地址、加密选项）配置。若因 Wi‑Fi 不允许参与者间通信，那么请在路由器中关闭这个（如：AP 隔离）选项。")
            port: page.port
        }
    }
}
