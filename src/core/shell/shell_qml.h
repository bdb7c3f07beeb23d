#pragma once

namespace kvr {

class AppearanceSource;
class Container;
class FileHandOff;

// Makes the shell's objects the screens use, as children of the container:
// `Theme` (colour roles of the current theme, following `appearance` when
// given), `DesktopFiles` (file hand-offs through `files`, which lives as long
// as the process) and `IconGlyphs` (the icon table), and applies the interface font (interface_font.h).
// app/startup/qml_types.h declares them for QML.
void createShellSingletons(Container &container, AppearanceSource *appearance, FileHandOff &files);

} // namespace kvr
