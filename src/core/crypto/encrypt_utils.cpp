/*
 * Gives FernetEncrypter's raw tokens a text form: text becomes UTF-8, then a token, then Base64,
 * and decrypting runs backwards. The forms without a key source read panPassKey on each call, so a
 * changed key applies from the next call.
 */
#include "core/crypto/encrypt_utils.h"

#include "core/crypto/crypto_error.h"
#include "core/crypto/crypto_keys.h"

namespace kvr {

FernetEncrypter EncryptUtils::getEncrypter(const QString &keySource)
{
    return FernetEncrypter::fromKeySource(keySource);
}

FernetEncrypter EncryptUtils::getEncrypter() { return getEncrypter(CryptoKeys::panPassKey()); }

QString EncryptUtils::encrypt(const QString &text, const QString &keySource)
{
    return QString::fromLatin1(getEncrypter(keySource).encrypt(text.toUtf8()).toBase64());
}

QString EncryptUtils::encrypt(const QString &text) { return encrypt(text, CryptoKeys::panPassKey()); }

QString EncryptUtils::decrypt(const QString &token, const QString &keySource)
{
    const FernetEncrypter encrypter = getEncrypter(keySource);
    // Aborting matters because Qt otherwise skips invalid characters. A character outside Latin-1
    // is replaced in toLatin1 and fails here too.
    const auto decoded = QByteArray::fromBase64Encoding(
        token.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw CryptoError(QStringLiteral("Invalid token"));
    return QString::fromUtf8(encrypter.decrypt(*decoded));
}

QString EncryptUtils::decrypt(const QString &token) { return decrypt(token, CryptoKeys::panPassKey()); }

} // namespace kvr
