#pragma once

namespace kvr {

// A text of the interface: its group path (the translation context, e.g.
// "dialogs.cannotOpenFile") and its simplified-Chinese base text (the source
// text of the translation tables under translations/). QML reads the same
// texts with qsTranslate(group, baseText).
struct TextKey {
    const char *group;
    const char *base;
};

// The texts that code without a view uses. A "%1" is filled in with arg().
namespace texts {

// Each locale's own name, shown in the language list.
inline constexpr TextKey locale{"root", "简体中文"};
// Application title, tray tooltip and window title.
inline constexpr TextKey appName{"root", "青禾渡"};

inline constexpr TextKey open{"general", "打开"};
inline constexpr TextKey close{"general", "关闭"};

inline constexpr TextKey trayOpen = open;
inline constexpr TextKey trayClose{"tray", "退出 青禾渡"};

inline constexpr TextKey cannotOpenFileTitle{"dialogs.cannotOpenFile", "无法打开文件"};
// %1: the file's path.
inline constexpr TextKey cannotOpenFileContent{"dialogs.cannotOpenFile",
                                               "无法打开 \"%1\"。这个文件是否已被移动、重命名或删除？"};

inline constexpr TextKey noPermissionTitle{"dialogs.noPermission", "没有权限"};
inline constexpr TextKey noPermissionContent{"dialogs.noPermission", "您尚未授予必要的权限。请在设置中授予权限。"};

} // namespace texts

} // namespace kvr
