#pragma once

namespace kvr {

class AppearanceSource;
class Container;
class FileHandOff;

// Makes the shell's objects reachable from QML (import Qinghedu.State):
// `Theme` (colour roles of the current theme, following `appearance` when
// given) and `DesktopFiles` (file hand-offs through `files`, which lives as
// long as the process), and adds the Chinese interface font to the
// application font.
void registerShellQmlTypes(Container &container, AppearanceSource *appearance, FileHandOff &files);

} // namespace kvr
