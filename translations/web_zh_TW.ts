<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="zh_CN">
<context>
    <name>web</name>
    <message>
        <source>等待响应中...</source>
        <translation>正在等候回應…</translation>
    </message>
    <message>
        <source>已拒绝</source>
        <translation>遭到拒絕</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>檔案</translation>
    </message>
    <message>
        <source>文件名</source>
        <translation>檔案名稱</translation>
    </message>
    <message>
        <source>大小</source>
        <translation>大小</translation>
    </message>
</context>
<context>
    <name>webSharePage</name>
    <message>
        <source>分享为链接</source>
        <translation>分享為連結</translation>
    </message>
    <message>
        <source>正在启动服务器...</source>
        <translation>正在啟動伺服器...</translation>
    </message>
    <message>
        <source>正在停止服务器...</source>
        <translation>正在停止伺服器...</translation>
    </message>
    <message>
        <source>在启动服务器过程中发生了错误。</source>
        <translation>啟動伺服器時發生錯誤。</translation>
    </message>
    <message>
        <source>在浏览器中打开本链接:</source>
        <translation>在瀏覽器中開啟此連結:</translation>
    </message>
    <message>
        <source>在浏览器中打开其中的一个链接:</source>
        <translation>在瀏覽器中開啟其中一個連結:</translation>
    </message>
    <message>
        <source>请求</source>
        <translation>請求</translation>
    </message>
    <message>
        <source>尚无请求。</source>
        <translation>尚無請求。</translation>
    </message>
    <message>
        <source>青禾渡 使用自签名证书。您需要在浏览器中接受它。</source>
        <translation>青禾渡 使用自簽署憑證。您需要在瀏覽器中接受它。</translation>
    </message>
    <message>
        <source>待处理请求: </source>
        <translation>待處理請求: </translation>
    </message>
</context>
<context>
    <name>general</name>
    <message>
        <source>已接受</source>
        <translation>已接受</translation>
    </message>
    <message>
        <source>已复制到剪贴板</source>
        <translation>已複製到剪貼簿</translation>
    </message>
</context>
<context>
    <name>dialogs.qr</name>
    <message>
        <source>二维码</source>
        <translation>QR 碼</translation>
    </message>
</context>
</TS>
