#include "core/crypto/md5_utils.h"

#include "core/crypto/crypto_error.h"

#include <QByteArray>

#include <openssl/evp.h>

namespace kvr {

QString Md5Utils::generateMd5(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length, EVP_md5(), nullptr) != 1)
        throw CryptoError(QStringLiteral("MD5 is not available"));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), length).toHex());
}

} // namespace kvr
