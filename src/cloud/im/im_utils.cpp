/*
 * Builds the same conversation key whichever device asks, and unwraps text that may or may not be
 * Base64.
 */
#include "cloud/im/im_utils.h"

#include "core/crypto/md5_utils.h"

#include <QStringDecoder>

namespace kvr {

QString ImUtils::generateConversationKey(const QString &didA, const QString &didB)
{
    const QString all = QStringLiteral("all");
    if (didA == all || didB == all)
        return all;
    // For ("b", "a") first becomes "a" and second "b", so both argument orders hash "a|b".
    const bool inOrder = QString::compare(didA, didB, Qt::CaseSensitive) <= 0;
    const QString &first = inOrder ? didA : didB;
    const QString &second = inOrder ? didB : didA;
    return Md5Utils::generateMd5(first + QLatin1Char('|') + second);
}

QString ImUtils::getNoneBase64Data(const QString &data)
{
    const auto bytes = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return data;
    // Stateless makes a character cut off at the end of the bytes an error too, so such data comes
    // back unchanged.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(*bytes);
    return utf8.hasError() ? data : text;
}

} // namespace kvr
