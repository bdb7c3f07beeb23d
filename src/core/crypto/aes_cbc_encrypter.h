#pragma once

#include <QByteArray>

namespace kvr {

// AES in CBC mode with PKCS7 padding over a fixed key (16 or 32 bytes) and
// initialisation vector (16 bytes).
class AesCbcEncrypter {
public:
    // Throws CryptoError for a key or vector of the wrong length.
    AesCbcEncrypter(QByteArray key, QByteArray iv);

    QByteArray encrypt(const QByteArray &plain) const;
    // Throws CryptoError when the cipher text is not whole blocks or its
    // padding is wrong.
    QByteArray decrypt(const QByteArray &cipher) const;

private:
    QByteArray m_key;
    QByteArray m_iv;
};

} // namespace kvr
