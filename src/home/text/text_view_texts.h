#pragma once

#include "core/i18n/texts.h"

namespace kvr::texts {

// The text views' toasts; the tapped text follows each.
inline constexpr TextKey linkNotAnAddress{"textViews", "您点击的文本不是有效的网址："};
inline constexpr TextKey linkCannotOpen{"textViews", "无法打开链接："};

} // namespace kvr::texts
