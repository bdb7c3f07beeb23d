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
</TS>
