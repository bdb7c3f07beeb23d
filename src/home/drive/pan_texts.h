#pragma once

#include "core/i18n/texts.h"

namespace kvr::texts {

// A drive row's status, after the drive's name.
inline constexpr TextKey panNoPassword{"driveRow", "密码未设置"};
inline constexpr TextKey panNoServer{"driveRow", "服务器地址未设置"};
inline constexpr TextKey panChecking{"driveRow", "检查连接状态中..."};
inline constexpr TextKey panOffline{"driveRow", "连接异常，请检查配置"};
inline constexpr TextKey panOnline{"driveRow", "在线"};
// A drive row's second line: the current folder follows the first.
inline constexpr TextKey panCurrentPath{"driveRow", "当前路径："};
inline constexpr TextKey panNoPath{"driveRow", "暂无路径"};

} // namespace kvr::texts
