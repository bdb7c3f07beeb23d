#pragma once

#include "model/record/record.h"

namespace kvr {

// One clipboard history item.
struct ClipboardContent {
    qint64 id = 0;   // row id in clipboard_content_tb; 0 before it is stored
    QString content; // the text, or its Base64 form when base64Encoded
    QDateTime createTime;
    QString sender; // alias of the device the text came from
    bool base64Encoded = false;

    // The text: `content` itself, or decoded from Base64 and read as UTF-8.
    // Throws JsonError when Base64 content does not decode.
    QString realContent() const;

    bool operator==(const ClipboardContent &) const = default;
};
KVR_RECORD(ClipboardContent, (id, content, createTime, sender, base64Encoded))

// The UTF-8 text behind a Base64 form; throws JsonError when it is not Base64.
QString decodeBase64Text(const QString &base64);

} // namespace kvr
