#include "model/record/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kvr {

namespace {

// Text that UTF-8 carries as it is: no character to escape, and surrogates
// only in pairs (QJsonDocument escapes one on its own).
bool plain(QStringView text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x20 || u == u'"' || u == u'\\')
            return false;
        if (u >= 0xd800 && u < 0xe000) {
            if (u >= 0xdc00 || i + 1 == size)
                return false;
            const char16_t low = text[i + 1].unicode();
            if (low < 0xdc00 || low >= 0xe000)
                return false;
            ++i;
        }
    }
    return true;
}

} // namespace

void appendJsonString(QByteArray &out, QStringView text)
{
    if (!plain(text)) {
        // Rare: Qt's own writer decides how each character is escaped.
        const QByteArray array = QJsonDocument(QJsonArray{text.toString()}).toJson(QJsonDocument::Compact);
        out += QByteArrayView(array).sliced(1, array.size() - 2);
        return;
    }
    out += '"';
    out += text.toUtf8();
    out += '"';
}

} // namespace kvr
