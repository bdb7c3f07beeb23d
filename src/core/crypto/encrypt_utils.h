#pragma once

#include "core/crypto/fernet_encrypter.h"

#include <QString>

namespace kvr {

// Drive-password encryption: Fernet tokens written as standard Base64 (with
// "+", "/" and padding), keyed by a 32-character key source.
class EncryptUtils {
public:
    // With the key source of CryptoKeys::panPassKey().
    static QString encrypt(const QString &text);
    static QString encrypt(const QString &text, const QString &keySource);

    // Throws CryptoError "Invalid token" for a text that is not Base64 or not
    // a token made with the key (see FernetEncrypter::decrypt). Malformed
    // UTF-8 in the plain bytes reads as replacement characters.
    static QString decrypt(const QString &token);
    static QString decrypt(const QString &token, const QString &keySource);

    static FernetEncrypter getEncrypter();
    static FernetEncrypter getEncrypter(const QString &keySource);
};

} // namespace kvr
