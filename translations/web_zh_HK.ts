<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_HK" sourcelanguage="zh_CN">
<context>
    <name>web</name>
    <message>
        <source>等待响应中...</source>
        <translation>等緊回應……</translation>
    </message>
    <message>
        <source>已拒绝</source>
        <translation>已遭對方拒絕</translation>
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
        <translation>大細</translation>
    </message>
</context>
<context>
    <name>webSharePage</name>
    <message>
        <source>分享为链接</source>
        <translation>分享做連結</translation>
    </message>
    <message>
        <source>正在启动服务器...</source>
        <translation>啟動緊伺服器……</translation>
    </message>
    <message>
        <source>正在停止服务器...</source>
        <translation>停止緊伺服器……</translation>
    </message>
    <message>
        <source>在启动服务器过程中发生了错误。</source>
        <translation>啟動伺服器嗰陣出咗錯。</translation>
    </message>
    <message>
        <source>在浏览器中打开本链接:</source>
        <translation>喺瀏覽器打開呢條連結:</translation>
    </message>
    <message>
        <source>在浏览器中打开其中的一个链接:</source>
        <translation>喺瀏覽器打開其中一條連結:</translation>
    </message>
    <message>
        <source>请求</source>
        <translation>請求</translation>
    </message>
    <message>
        <source>尚无请求。</source>
        <translation>暫時未有請求。</translation>
    </message>
    <message>
        <source>青禾渡 使用自签名证书。您需要在浏览器中接受它。</source>
        <translation>青禾渡 用緊自簽署憑證。你要喺瀏覽器度接受佢。</translation>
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
        <translation>QR Code</translation>
    </message>
</context>
</TS>
