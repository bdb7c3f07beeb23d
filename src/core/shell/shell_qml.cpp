#include "core/shell/shell_qml.h"

#include "core/shell/app_theme.h"
#include "core/shell/desktop_files_service.h"
#include "core/state/container.h"
#include "platform/linux/desktop_appearance.h"
#include "platform/linux/desktop_shell_service.h"
#include "platform/linux/shortcut_menu_bridge.h"

#include <QQmlEngine>

namespace kvr {

void registerShellQmlTypes(Container &container)
{
    AppTheme::applyInterfaceFont();
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "Theme", new AppTheme(container, new DesktopAppearance(QDBusConnection::sessionBus(), &container), &container));
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "DesktopFiles", new DesktopFilesService(&container));
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "DesktopShell", new DesktopShellService(&container));
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "ShortcutMenu", &ShortcutMenuBridge::instance());
}

} // namespace kvr
