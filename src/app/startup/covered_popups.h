#pragma once

class QQuickWindow;

namespace kvr {

class Navigator;

// Popups are drawn above every page. The navigator's own dialogs are hidden
// by the root view while a page that came after them lies on top; the other
// popups (menus, a tab's own dialogs, folder dialogs) belong to the page
// they were opened on, and a page pushed in front of it (an offer arriving)
// closes them: a dialog as if cancelled, a menu as if dismissed.
void closePopupsOnPagePush(Navigator &navigator, QQuickWindow *window);

} // namespace kvr
