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
</TS>
