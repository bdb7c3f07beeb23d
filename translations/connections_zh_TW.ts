<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="zh_CN">
<context>
    <name>sendTab</name>
    <message>
        <source>请确保目标连接的是同一个 Wi‑Fi 网络。</source>
        <translation>請確保目標連接的是同一個 Wi‑Fi 網路。</translation>
    </message>
</context>
<context>
    <name>unprovenOrigin</name>
    <message>
        <source>注意：此请求来自 %1，不是 %2 此前所在的地址 %3。</source>
        <translation>注意：此請求來自 %1，不是 %2 先前所在的位址 %3。</translation>
    </message>
</context>
<context>
    <name>unprovenSender</name>
    <message>
        <source>未验证 · 来自 %1</source>
        <translation>未驗證 · 來自 %1</translation>
    </message>
    <message>
        <source>未验证 · 发往 %1</source>
        <translation>未驗證 · 傳送到 %1</translation>
    </message>
</context>
<context>
    <name>clipboardSyncPaused</name>
    <message>
        <source>剪贴板自动同步已暂停：此设备未验证</source>
        <translation>剪貼簿自動同步已暫停：此裝置未驗證</translation>
    </message>
</context>
<context>
    <name>unverifiedPeer</name>
    <message>
        <source>未验证：无法确认 %1 上的就是此前的这台设备</source>
        <translation>未驗證：無法確認 %1 上的就是先前的這台裝置</translation>
    </message>
    <message>
        <source>。你的回复会发往 %1，</source>
        <translation>。你的回覆會傳送到 %1，</translation>
    </message>
    <message>
        <source>它回到 %1 或在设置中打开「加密」后即可再次验证</source>
        <translation>它回到 %1 或在設定中開啟「加密」後即可再次驗證</translation>
    </message>
    <message>
        <source>它在设置中打开「加密」后即可再次验证</source>
        <translation>它在設定中開啟「加密」後即可再次驗證</translation>
    </message>
</context>
<context>
    <name>ownDeviceTrust</name>
    <message>
        <source>。以「局域网」方式发送会发往 %1（未验证），「自动」方式经广域网发送</source>
        <translation>。以「局域网」方式傳送會傳送到 %1（未驗證），「自动」方式經廣域網路傳送</translation>
    </message>
    <message>
        <source>此设备在局域网上未验证，「自动」不会经局域网发给它；您尚未配置S3云存储，无法通过广域网发送文件。可改用「局域网」方式发往 %1（未验证）</source>
        <translation>此裝置在區域網路上未驗證，「自动」不會經區域網路傳送給它；您尚未設定S3雲端儲存，無法透過廣域網路傳送檔案。可改用「局域网」方式傳送到 %1（未驗證）</translation>
    </message>
    <message>
        <source>账号中没有此设备的证书，局域网无法验证它：在该设备上更新青禾渡并重新登录后即可验证</source>
        <translation>帳號中沒有此裝置的憑證，區域網路無法驗證它：在該裝置上更新青禾渡並重新登入後即可驗證</translation>
    </message>
    <message>
        <source>此设备关闭了「加密」，局域网无法验证它：在该设备的设置中打开「加密」后即可验证</source>
        <translation>此裝置關閉了「加密」，區域網路無法驗證它：在該裝置的設定中開啟「加密」後即可驗證</translation>
    </message>
    <message>
        <source>局域网上自称此设备的设备没有出示账号为它登记的证书，不被当作你的设备。若此设备刚重置了证书，它重新登录后即可验证</source>
        <translation>區域網路上自稱此裝置的裝置沒有出示帳號為它登記的憑證，不會被當作你的裝置。若此裝置剛重設了憑證，它重新登入後即可驗證</translation>
    </message>
    <message>
        <source>此设备尚未在局域网上证明账号为它登记的证书：请确认本机能连接到它（同一网络，防火墙放行它的端口）</source>
        <translation>此裝置尚未在區域網路上證明帳號為它登記的憑證：請確認本機能連線到它（同一網路，防火牆允許它的連接埠）</translation>
    </message>
    <message>
        <source>已验证：此设备在局域网上证明了这张证书</source>
        <translation>已驗證：此裝置在區域網路上證明了這張憑證</translation>
    </message>
    <message>
        <source>未验证：账号中没有此设备的证书</source>
        <translation>未驗證：帳號中沒有此裝置的憑證</translation>
    </message>
    <message>
        <source>未验证：此设备现在不在局域网上</source>
        <translation>未驗證：此裝置目前不在區域網路上</translation>
    </message>
    <message>
        <source>未验证</source>
        <translation>未驗證</translation>
    </message>
    <message>
        <source>未验证：不被当作你账号中的设备</source>
        <translation>未驗證：不會被當作你帳號中的裝置</translation>
    </message>
    <message>
        <source>注意：此设备自称是你账号中的设备，但没有证明账号为它登记的证书，不被当作你的设备。</source>
        <translation>注意：此裝置自稱是你帳號中的裝置，但沒有證明帳號為它登記的憑證，不會被當作你的裝置。</translation>
    </message>
    <message>
        <source>设备验证</source>
        <translation>裝置驗證</translation>
    </message>
    <message>
        <source>账号为它登记的证书（SHA-256）</source>
        <translation>帳號為它登記的憑證（SHA-256）</translation>
    </message>
    <message>
        <source>无</source>
        <translation>無</translation>
    </message>
    <message>
        <source>局域网验证</source>
        <translation>區域網路驗證</translation>
    </message>
</context>
</TS>
