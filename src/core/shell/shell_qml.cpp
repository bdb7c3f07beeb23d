#include "core/shell/shell_qml.h"

#include "core/shell/app_theme.h"
#include "core/shell/desktop_files_service.h"
#include "core/state/container.h"

#include <QQmlEngine>

namespace kvr {

void registerShellQmlTypes(Container &container, AppearanceSource *appearance, FileHandOff &files)
{
    AppTheme::applyInterfaceFont();
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "Theme", new AppTheme(container, appearance, &container));
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "DesktopFiles", new DesktopFilesService(files, &container));
}

} // namespace kvr
