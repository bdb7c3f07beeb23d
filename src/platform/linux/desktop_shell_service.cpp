/*
 * Forwards each call to the function that does the work and keeps no state of its own, so results
 * pass through unchanged.
 */
#include "platform/linux/desktop_shell_service.h"

#include "core/shell/window_visibility.h"
#include "platform/linux/auto_start.h"
#include "platform/linux/system_context_menus.h"

namespace kvr {

bool DesktopShellService::initAutoStart(bool enable) { return AutoStart::initAutoStart(enable); }
bool DesktopShellService::registerContextMenus() { return SystemContextMenus::registerMenus(); }
bool DesktopShellService::unregisterContextMenus() { return SystemContextMenus::unregisterMenus(); }
// The kvr:: prefix selects the free function; without it the method would call itself.
void DesktopShellService::showFromTray() { kvr::showFromTray(); }
void DesktopShellService::hideToTray() { kvr::hideToTray(); }

} // namespace kvr
