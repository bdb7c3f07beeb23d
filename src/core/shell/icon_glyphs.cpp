/*
 * Maps icon names to characters of the icon font through one constant table. The table is built at
 * compile time and its order is checked there too, so a lookup is a plain binary search with no
 * set-up step and no state that changes. iconGlyphs() hands out the whole table and iconGlyph()
 * searches it; the QML object goes through the same search.
 */
#include "core/shell/icon_glyphs.h"

#include <algorithm>
#include <array>

namespace kvr {

namespace {

// The code points are written as \u escapes: cmake/subset_ui_font.py cuts the
// icon face to exactly the escapes of this file.
constexpr std::array kIconGlyphs = std::to_array<IconGlyph>({
    {"add", u'\ue145'},
    {"addToOutbox", u'\ue168'},
    {"android", u'\ue859'},
    {"arrowBack", u'\ue5c4'},
    {"arrowDown", u'\ue5db'},
    {"arrowDropDown", u'\ue5c5'},
    {"cancel", u'\ue5c9'},
    {"check", u'\ue5ca'},
    {"checkCircle", u'\ue86c'},
    {"chevronRight", u'\ue5cc'},
    {"clipboard", u'\ue14f'},
    {"close", u'\ue5cd'},
    {"closeFullscreen", u'\uf1cf'},
    {"cloud", u'\ue2bd'},
    {"copy", u'\ue14d'},
    {"createFolder", u'\ue2cc'},
    {"delete", u'\ue872'},
    {"deleteForever", u'\ue92b'},
    {"document", u'\ue873'},
    {"download", u'\uf090'},
    {"edit", u'\ue3c9'},
    {"error", u'\ue000'},
    {"errorOutline", u'\ue001'},
    {"exitFullscreen", u'\ue5d1'},
    {"eye", u'\ue8f4'},
    {"eyeOutline", u'\ue8f5'},
    {"file", u'\ue24d'},
    {"folder", u'\ue2c7'},
    {"help", u'\ue8fd'},
    {"history", u'\ue889'},
    {"image", u'\ue3f4'},
    {"inbox", u'\ue156'},
    {"info", u'\ue88e'},
    {"infoOutline", u'\ue88f'},
    {"lightbulb", u'\ue90f'},
    {"link", u'\ue157'},
    {"moreHoriz", u'\ue5d3'},
    {"movie", u'\ue02c'},
    {"openFile", u'\ueaf3'},
    {"openFolder", u'\ue2c8'},
    {"pause", u'\ue034'},
    {"pdf", u'\ue415'},
    {"person", u'\ue7fd'},
    {"photo", u'\ue410'},
    {"play", u'\ue037'},
    {"privacyTip", u'\uf0dc'},
    {"qr", u'\uef6b'},
    {"qrScanner", u'\uf206'},
    {"rainbow", u'\ue3fc'},
    {"refresh", u'\ue5d5'},
    {"save", u'\ue161'},
    {"search", u'\ue8b6'},
    {"send", u'\ue163'},
    {"settings", u'\ue8b8'},
    {"share", u'\ue80d'},
    {"stop", u'\ue047'},
    {"textSnippet", u'\uf1c6'},
    {"undo", u'\ue166'},
    {"upload", u'\uf09b'},
    {"videoFile", u'\ueb87'},
    {"videocam", u'\ue04b'},
    {"warning", u'\uf083'},
    {"wifi", u'\ue63e'},
});

// An entry added out of order stops the build here. Order is by character code, and a name sorts
// before any longer name it begins: "add" comes before "addToOutbox".
static_assert(std::ranges::is_sorted(kIconGlyphs, {}, &IconGlyph::name), "iconGlyph() searches the table by name");

} // namespace

std::span<const IconGlyph> iconGlyphs() { return kIconGlyphs; }

QString iconGlyph(QStringView name)
{
    // The projection views each name as Latin-1, so it compares with the UTF-16 argument without
    // building a string.
    const auto it = std::ranges::lower_bound(kIconGlyphs, name, std::less<>(), [](const IconGlyph &icon) {
        return QLatin1String(icon.name.data(), qsizetype(icon.name.size()));
    });
    // lower_bound gives the first name not less than the wanted one, which need not be a match:
    // "clone" lands on "close". A name after "wifi" gives end(), so that test has to come before
    // the dereference.
    if (it == kIconGlyphs.end() || name != QLatin1String(it->name.data(), qsizetype(it->name.size())))
        return {};
    return QString(QChar(it->codePoint));
}

} // namespace kvr
