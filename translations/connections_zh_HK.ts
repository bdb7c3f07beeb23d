<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_HK" sourcelanguage="zh_CN">
<context>
    <name>sendTab</name>
    <message>
        <source>请确保目标连接的是同一个 Wi‑Fi 网络。</source>
        <translation>請確保目標連接的是同一個 Wi‑Fi 網絡。</translation>
    </message>
</context>
<context>
    <name>unprovenOrigin</name>
    <message>
        <source>注意：此请求来自 %1，不是 %2 此前所在的地址 %3。</source>
        <translation>注意：此請求來自 %1，不是 %2 先前所在的地址 %3。</translation>
    </message>
</context>
<context>
    <name>unprovenSender</name>
    <message>
        <source>未验证 · 来自 %1</source>
        <translation>未驗證 · 來自 %1</translation>
    </message>
</context>
<context>
    <name>unverifiedPeer</name>
    <message>
        <source>未验证：无法确认 %1 上的就是此前的这台设备</source>
        <translation>未驗證：無法確認 %1 上的就是先前的這台裝置</translation>
    </message>
</context>
<context>
    <name>ownDeviceTrust</name>
    <message>
        <source>已验证 · 证书 %1</source>
        <translation>已驗證 · 證書 %1</translation>
    </message>
    <message>
        <source>未验证</source>
        <translation>未驗證</translation>
    </message>
    <message>
        <source>%1 台设备以不同的证书自称是此设备。在你确认之前，它们都不被当作你的设备。哪一台是你的？</source>
        <translation>%1 部裝置以不同的證書自稱是此裝置。在你確認之前，它們都不會被當作你的裝置。哪一部是你的？</translation>
    </message>
    <message>
        <source>忘记此设备的证书？</source>
        <translation>忘記此裝置的證書？</translation>
    </message>
    <message>
        <source>证书 %1 将不再证明此设备。忘记后，此设备需在局域网内重新验证。</source>
        <translation>證書 %1 將不再證明此裝置。忘記後，此裝置需在區域網絡內重新驗證。</translation>
    </message>
    <message>
        <source>忘记</source>
        <translation>忘記</translation>
    </message>
    <message>
        <source>这是你的设备吗？</source>
        <translation>這是你的裝置嗎？</translation>
    </message>
    <message>
        <source>%1，证书 %2。以其他证书自称是此设备的，将被当作陌生设备。</source>
        <translation>%1，證書 %2。以其他證書自稱是此裝置的，將被當作陌生裝置。</translation>
    </message>
    <message>
        <source>是我的设备</source>
        <translation>是我的裝置</translation>
    </message>
    <message>
        <source>证书冲突：%1，请打开会话确认</source>
        <translation>證書衝突：%1，請打開對話確認</translation>
    </message>
    <message>
        <source>%1 · 证书 %2</source>
        <translation>%1 · 證書 %2</translation>
    </message>
    <message>
        <source>设备验证</source>
        <translation>裝置驗證</translation>
    </message>
    <message>
        <source>证书</source>
        <translation>證書</translation>
    </message>
    <message>
        <source>忘记证书</source>
        <translation>忘記證書</translation>
    </message>
</context>
</TS>
