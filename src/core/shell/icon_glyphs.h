#pragma once

#include <QObject>
#include <QString>

#include <span>
#include <string_view>

namespace kvr {

// An icon of the screens: our name for it and its code point in the icon font
// (Material Icons; the library holds it cut to the code points of the table,
// interface_font.h).
struct IconGlyph {
    std::string_view name;
    char16_t codePoint;
};

// Every icon the screens draw, sorted by name (code unit order).
std::span<const IconGlyph> iconGlyphs();

// The text that draws the icon `name` in the icon font; empty for an unknown
// name.
QString iconGlyph(QStringView name);

// The icon table as the screens read it (`IconGlyphs.glyph(name)` in
// AppIcon.qml): one table for every icon, where each icon used to build its own.
class IconGlyphs : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE QString glyph(const QString &name) const { return iconGlyph(name); }
};

} // namespace kvr
