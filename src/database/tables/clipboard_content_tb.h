#pragma once

#include "database/sql/table_def.h"
#include "model/record/record.h"

namespace kvr {

// One clipboard history record.
struct ClipboardContentTbData {
    qint64 id = 0;
    QString content; // the text, or the Base64 of its UTF-8 bytes when base64Encoded
    QDateTime createTime;
    QString sender;
    bool base64Encoded = false;

    bool operator==(const ClipboardContentTbData &) const = default;
};
KVR_RECORD(ClipboardContentTbData, (id, content, createTime, sender, base64Encoded))

// The values to write to clipboard_content_tb.
struct ClipboardContentTbCompanion {
    std::optional<qint64> id;
    std::optional<QString> content;
    std::optional<QDateTime> createTime;
    std::optional<QString> sender;
    std::optional<bool> base64Encoded;

    static ClipboardContentTbCompanion insert(const QString &content, const QDateTime &createTime,
                                              const QString &sender, bool base64Encoded)
    {
        return {std::nullopt, content, createTime, sender, base64Encoded};
    }

    bool operator==(const ClipboardContentTbCompanion &) const = default;
};
KVR_RECORD(ClipboardContentTbCompanion, (id, content, createTime, sender, base64Encoded))

// clipboard_content_tb: the clipboard history.
struct ClipboardContentTb {
    using Row = ClipboardContentTbData;
    using Companion = ClipboardContentTbCompanion;
    static const TableDef &def();
};

} // namespace kvr
