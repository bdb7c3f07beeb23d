#pragma once

#include "core/crypto/aes_cbc_encrypter.h"

#include <QString>

namespace kvr {

// Encryption of cloud request bodies and signatures: AES-256-CBC with PKCS7
// padding under a 32-character key text, whose first 16 characters are the
// initialisation vector. The output is standard Base64 of the cipher text
// alone, so the same text always gives the same output.
class AesUtils {
public:
    // With the key of CryptoKeys::apiAesKey().
    static QString encrypt(const QString &text);
    // Throws CryptoError for a malformed key text.
    static QString encrypt(const QString &text, const QString &keyText);

    static AesCbcEncrypter getEncrypter();
    static AesCbcEncrypter getEncrypter(const QString &keyText);
};

} // namespace kvr
