#include "core/shell/shell_qml.h"

#include "core/shell/app_theme.h"
#include "core/shell/desktop_files_service.h"
#include "core/state/container.h"

namespace kvr {

void createShellSingletons(Container &container, AppearanceSource *appearance, FileHandOff &files)
{
    AppTheme::applyInterfaceFont();
    new AppTheme(container, appearance, &container);
    new DesktopFilesService(files, &container);
}

} // namespace kvr
