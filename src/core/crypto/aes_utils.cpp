/*
 * Encrypts text to Base64 under the UTF-8 bytes of a key text, whose first 16 bytes also serve as
 * the vector, so equal texts under one key give equal results.
 */
#include "core/crypto/aes_utils.h"

#include "core/crypto/crypto_keys.h"

namespace kvr {

AesCbcEncrypter AesUtils::getEncrypter(const QString &keyText)
{
    CryptoKeys::checkKeyText(keyText);
    const QByteArray key = keyText.toUtf8();
    return AesCbcEncrypter(key, key.left(16));
}

AesCbcEncrypter AesUtils::getEncrypter() { return getEncrypter(CryptoKeys::apiAesKey()); }

QString AesUtils::encrypt(const QString &text, const QString &keyText)
{
    return QString::fromLatin1(getEncrypter(keyText).encrypt(text.toUtf8()).toBase64());
}

QString AesUtils::encrypt(const QString &text) { return encrypt(text, CryptoKeys::apiAesKey()); }

} // namespace kvr
