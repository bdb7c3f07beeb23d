#pragma once

namespace kvr {

class Container;

// Makes the desktop services reachable from QML (import Qinghedu.State):
// `DesktopShell` (start at login, file-manager entries, show and hide) and
// `ShortcutMenu` (clicks on the file-manager entries).
void registerPlatformQmlTypes(Container &container);

} // namespace kvr
