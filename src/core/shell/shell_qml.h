#pragma once

namespace kvr {

class Container;

// Makes the shell's objects reachable from QML (import Qinghedu.State):
// `Theme` (colour roles of the current theme), `DesktopFiles` (file hand-offs),
// `DesktopShell` (start at login, file-manager entries, show and hide) and
// `ShortcutMenu` (clicks on the file-manager entries), and adds the
// Chinese interface font to the application font.
void registerShellQmlTypes(Container &container);

} // namespace kvr
