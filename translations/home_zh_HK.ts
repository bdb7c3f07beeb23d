<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_HK" sourcelanguage="zh_CN">
<context>
    <name>dialogs.notAvailableOnPlatform</name>
    <message>
        <source>不可用</source>
        <translation>無法使用</translation>
    </message>
    <message>
        <source>此功能只在以下平台可用：</source>
        <translation>此功能只適用於：</translation>
    </message>
</context>
</TS>
