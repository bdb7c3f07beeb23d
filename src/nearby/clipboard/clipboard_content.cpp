/*
 * Turns clipboard texts back from their Base64 form, giving plain items unchanged, so that callers
 * of realContent need not know how an item was stored.
 */
#include "nearby/clipboard/clipboard_content.h"

namespace kvr {

QString decodeBase64Text(const QString &base64)
{
    // Without AbortOnBase64DecodingErrors Qt would skip invalid characters and return a damaged
    // text instead of a failure.
    const auto decoded = QByteArray::fromBase64Encoding(
        base64.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw JsonError(QStringLiteral("The clipboard content is not valid Base64"));
    return QString::fromUtf8(*decoded);
}

QString ClipboardContent::realContent() const { return base64Encoded ? decodeBase64Text(content) : content; }

} // namespace kvr
