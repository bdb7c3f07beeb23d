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
</TS>
