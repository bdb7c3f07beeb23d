#!/usr/bin/env python3
"""Cuts the interface's own faces out of installed fonts.

usage: subset_ui_font.py [--escapes] FONT FAMILY NEW_FAMILY OUTPUT TEXT_FILE...

Takes the face FAMILY (e.g. "Noto Sans CJK SC") out of FONT (a font file or
collection), keeps the glyphs of every character written in the TEXT_FILEs
(the screens' sources and the translations) and of printable ASCII, renames
it NEW_FAMILY (so that the font database never confuses it with the
installed face) and writes it to OUTPUT.

With --escapes the characters are only those the TEXT_FILEs write as \\uXXXX
escapes (the icon font's code points in src/core/shell/icon_glyphs.cpp),
without ASCII.

Everything else, the user's own text above all, is drawn by the installed
face, which stands in for NEW_FAMILY.
"""

import re
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

# Drawn by the toolkit itself (elided text) or by number and size formatting.
EXTRA_TEXT = "\u2026\u00a0\u00b7\u00d7"


def interface_characters(paths):
    chars = {chr(c) for c in range(0x20, 0x7F)}
    chars.update(EXTRA_TEXT)
    for path in paths:
        with open(path, encoding="utf-8") as f:
            chars.update(c for c in f.read() if c.isprintable() and ord(c) > 0x7E)
    return chars


def escaped_characters(paths):
    chars = set()
    for path in paths:
        with open(path, encoding="utf-8") as f:
            chars.update(chr(int(code, 16)) for code in re.findall(r"\\u([0-9a-fA-F]{4})", f.read()))
    return chars


def main(argv):
    escapes = argv[:1] == ["--escapes"]
    if escapes:
        argv = argv[1:]
    if len(argv) < 5:
        sys.exit(__doc__)
    source, family, new_family, output = argv[:4]
    chars = escaped_characters(argv[4:]) if escapes else interface_characters(argv[4:])
    fonts = TTCollection(source).fonts if source.endswith(".ttc") else [TTFont(source)]
    faces = [f for f in fonts if f["name"].getDebugName(1) == family]
    if not faces:
        sys.exit(f"{source} has no face named {family!r}")
    font = faces[0]
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.hinting = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(c) for c in chars])
    subsetter.subset(font)

    # Every name that says the family now says the new one (the localized
    # names such as 思源黑体 too), so only NEW_FAMILY finds this face.
    style = font["name"].getDebugName(2) or "Regular"
    ps_name = new_family.replace(" ", "") + "-" + style.replace(" ", "")
    names = font["name"]
    for record in list(names.names):
        if record.nameID in (1, 16):
            record.string = new_family
        elif record.nameID == 4:
            record.string = new_family if style == "Regular" else f"{new_family} {style}"
        elif record.nameID == 6:
            record.string = ps_name
        elif record.nameID == 3:
            record.string = ps_name
    if "CFF " in font:
        cff = font["CFF "].cff
        cff.fontNames = [ps_name]
        top = cff.topDictIndex[0]
        top.FullName = ps_name
        top.FamilyName = new_family
    # Keep the source's time stamp: the same texts give the same file, so a
    # build that changes no text rebuilds nothing that embeds the face.
    font.recalcTimestamp = False
    font.save(output)


if __name__ == "__main__":
    main(sys.argv[1:])
