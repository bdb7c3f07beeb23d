#pragma once

namespace kvr {

class Container;

// Makes the desktop services the screens call, as children of the container
// (QML singleton `DesktopShell`: start at login, file-manager entries, show
// and hide; `ShortcutMenu`, the clicks on the file-manager entries, is the
// process's one bridge). app/startup/qml_types.h declares them for QML.
void createPlatformSingletons(Container &container);

} // namespace kvr
