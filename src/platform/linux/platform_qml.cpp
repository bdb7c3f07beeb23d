#include "platform/linux/platform_qml.h"

#include "core/state/container.h"
#include "platform/linux/desktop_shell_service.h"
#include "platform/linux/shortcut_menu_bridge.h"

#include <QQmlEngine>

namespace kvr {

void registerPlatformQmlTypes(Container &container)
{
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "DesktopShell", new DesktopShellService(&container));
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "ShortcutMenu", &ShortcutMenuBridge::instance());
}

} // namespace kvr
