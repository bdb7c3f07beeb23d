/*
 * Applies the interface font, then creates the objects with the container as their parent, which
 * is why the pointers from new are not kept here.
 */
#include "core/shell/shell_qml.h"

#include "core/shell/app_theme.h"
#include "core/shell/desktop_files_service.h"
#include "core/shell/icon_glyphs.h"
#include "core/shell/interface_font.h"
#include "core/state/container.h"

namespace kvr {

void createShellSingletons(Container &container, AppearanceSource *appearance, FileHandOff &files)
{
    applyInterfaceFont();
    new AppTheme(container, appearance, &container);
    new DesktopFilesService(files, &container);
    new IconGlyphs(&container);
}

} // namespace kvr
