<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="zh_CN">
<context>
    <name>root</name>
    <message>
        <source>简体中文</source>
        <translation>繁體中文 – 台灣</translation>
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
    <name>tray</name>
    <message>
        <source>退出 青禾渡</source>
        <translation>離開 青禾渡</translation>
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
        <translation>無法開啟「%1」，這個檔案已被移動、重新命名或刪除了嗎？</translation>
    </message>
</context>
<context>
    <name>dialogs.noPermission</name>
    <message>
        <source>没有权限</source>
        <translation>沒有權限</translation>
    </message>
    <message>
        <source>您尚未授予必要的权限。请在设置中授予权限。</source>
        <translation>您尚未授予必要的權限。請在設定中授予權限。</translation>
    </message>
</context>
</TS>
