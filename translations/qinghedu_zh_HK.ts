<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_HK" sourcelanguage="zh_CN">
<context>
    <name>root</name>
    <message>
        <source>简体中文</source>
        <translation>繁體中文 – 香港</translation>
    </message>
</context>
<context>
    <name>general</name>
    <message>
        <source>打开</source>
        <translation>開啟</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>關閉</translation>
    </message>
</context>
<context>
    <name>dialogs.cannotOpenFile</name>
    <message>
        <source>无法打开文件</source>
        <translation>無法開啟檔案</translation>
    </message>
    <message>
        <source>无法打开 "%1"。这个文件是否已被移动、重命名或删除？</source>
        <translation>檔案「%1」開唔到喎，係咪畀人郁過、改過名或者剷走咗？</translation>
    </message>
</context>
<context>
    <name>dialogs.noPermission</name>
    <message>
        <source>没有权限</source>
        <translation>權限閂咗</translation>
    </message>
    <message>
        <source>您尚未授予必要的权限。请在设置中授予权限。</source>
        <translation>你冇畀足夠權限我哋進行處理。麻煩你喺系統設定開返啲權限。</translation>
    </message>
</context>
</TS>
