#pragma once

#include <QStringList>

namespace kvr {

// The installed Chinese face the interface is drawn in.
inline constexpr char kChineseFontFamily[] = "Noto Sans CJK SC";
// The interface's own faces (regular and bold): the installed Chinese face
// cut at build time to the characters of the screens, the translations and
// the shipped documents, compiled into the library (:/assets/fonts). Their
// glyphs lie together in under half a megabyte, where the installed faces'
// lie all over two 19 MB files; any other character (the user's own text:
// file and device names, messages) is drawn by the installed face, which
// stands in for this family.
inline constexpr char kInterfaceFontFamily[] = "Qinghedu Sans SC";
// The icons' face (AppIcon.qml): the installed Material Icons cut to the code
// points of the icon table (icon_glyphs.h), which the installed face stands in
// for. Debian's Material Icons is found as WOFF2 first, which FreeType unpacks
// into 380 KB of memory; the cut face is read where it lies.
inline constexpr char kIconFontFamily[] = "Qinghedu Icons";
inline constexpr char kInstalledIconFontFamily[] = "Material Icons";

// Registers the interface's faces, makes the installed Chinese face draw what
// they lack, and puts both after the system family in the application font.
// Once per process (later calls do nothing); before the first window.
void applyInterfaceFont();

// The families of the interface's texts, in the order they are tried.
QStringList interfaceFontFamilies();

} // namespace kvr
