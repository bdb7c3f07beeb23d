#pragma once

#include "model/record/record.h"

#include <QFuture>
#include <QString>

namespace kvr {

// How reading a text file for its preview ended: read, no file at the path,
// or a file that cannot be read, is too large or is not UTF-8.
enum class TextFileOutcome { read, missing, failed };
KVR_ENUM(TextFileOutcome, read, missing, failed)

struct TextFileRead {
    TextFileOutcome outcome = TextFileOutcome::failed;
    QString text;
    bool operator==(const TextFileRead &) const = default;
};
KVR_RECORD(TextFileRead, (outcome, text))

// Reads a whole text file as UTF-8 for the text-file preview.
class TextFileReader {
public:
    // Larger files are not shown: the view could not lay them out in time.
    static constexpr qint64 maxBytes = 8 * 1024 * 1024;

    // Reads on the calling thread; an empty path is missing.
    static TextFileRead readNow(const QString &path, qint64 limit = maxBytes);
    // Reads on a pool thread.
    static QFuture<TextFileRead> read(const QString &path);
};

} // namespace kvr
