#pragma once

#include "model/nearby/file_type.h"

#include <QString>

namespace kvr {

// Operations on a file name or path text.
class FilePathStringExt {
public:
    FilePathStringExt() = delete;

    // The text after the last "." of the whole text, lower case; empty without a ".".
    static QString extension(const QString &text);
    // The last part of the text; "/" and "\" both separate parts.
    static QString fileName(const QString &text);
    // The kind by extension; other when the extension is not a known one.
    static FileType guessFileType(const QString &text);
    // text + "." + ext; the text unchanged when ext is empty.
    static QString withExtension(const QString &text, const QString &ext);
    // The name numbered n before its extension: "Photo.JPG", 3 → "Photo-3.jpg";
    // a running number already there is replaced: "photo-2.png", 3 → "photo-3.png".
    static QString withCount(const QString &text, int n);
    // newName + "." + the extension of text (the "." even when that is empty).
    static QString withFileNameKeepExtension(const QString &text, const QString &newName);
};

} // namespace kvr
