<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="zh_CN">
<context>
    <name>troubleshootPage</name>
    <message>
        <source>故障排除</source>
        <translation>疑難排解</translation>
    </message>
    <message>
        <source>应用没有按预期工作？您可以在这里找到常用解决方案。</source>
        <translation>應用程式沒有按預期運作？您可以在這裡找到常見的解決方案。</translation>
    </message>
    <message>
        <source>解决方案：</source>
        <translation>解決方案：</translation>
    </message>
    <message>
        <source>自动修复</source>
        <translation>自動修復</translation>
    </message>
</context>
<context>
    <name>troubleshootPage.firewall</name>
    <message>
        <source>此设备可以发送文件至其他设备，但其它设备无法发送文件到此设备。</source>
        <translation>此裝置可以傳送檔案至其他裝置，但其他裝置無法傳送檔案到此裝置。</translation>
    </message>
    <message>
        <source>这最可能是由防火墙引起的。你可以通过在端口 %1 上允许（UDP 和 TCP）的传入请求来解决这个问题。</source>
        <translation>這很可能是防火牆造成的。你可以在連接埠 %1 上允許（UDP 和 TCP）傳入請求來解決這個問題。</translation>
    </message>
    <message>
        <source>打开防火墙</source>
        <translation>開啟防火牆</translation>
    </message>
</context>
<context>
    <name>troubleshootPage.noConnection</name>
    <message>
        <source>双方设备均无法发现对方或者分享文件。</source>
        <translation>雙方裝置都無法發現對方或分享檔案。</translation>
    </message>
    <message>
        <source>当问题发生在双方设备上时，请先确认双方设备处于同一 Wi‑Fi 网络内，且有相同的网络（端口、多播地址、加密选项）配置。若因 Wi‑Fi 不允许参与者间通信，那么请在路由器中关闭这个（如：AP 隔离）选项。</source>
        <translation>當問題發生在雙方裝置上時，請先確認雙方裝置位於同一個 Wi‑Fi 網路內，且有相同的網路（連接埠、多播位址、加密選項）設定。若 Wi‑Fi 不允許參與者之間通訊，請在路由器中關閉這個選項（例如：AP 隔離）。</translation>
    </message>
</context>
<context>
    <name>aboutPage</name>
    <message>
        <source>关于 青禾渡</source>
        <translation>關於 青禾渡</translation>
    </message>
</context>
</TS>
