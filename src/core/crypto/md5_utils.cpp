#include "core/crypto/md5_utils.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace kvr {

// Qt's own digest: the conversation keys the screens ask for at start need no
// cryptographic library (starting OpenSSL reads its configuration and sets up
// its providers, ~1.5 MB of its code and data brought in for one MD5).
QString Md5Utils::generateMd5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace kvr
