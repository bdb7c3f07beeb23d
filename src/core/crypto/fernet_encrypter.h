#pragma once

#include <QByteArray>
#include <QString>

namespace kvr {

// Fernet tokens (version 0x80): time stamp, random initialisation vector,
// AES-128-CBC cipher text and an HMAC-SHA256 over all of it. Tokens here are
// raw bytes; EncryptUtils gives them their text form.
class FernetEncrypter {
public:
    // How far a token's time stamp may lie ahead of the clock.
    static constexpr qint64 kMaxClockSkewSeconds = 60;

    // The key derived from a 32-character key source: the first 32
    // characters of the URL-safe Base64 of its bytes, taken as bytes; the
    // first 16 sign, the last 16 encrypt. Throws CryptoError for a malformed
    // key source.
    static FernetEncrypter fromKeySource(const QString &keySource);

    // Throws CryptoError unless both keys are 16 bytes long.
    FernetEncrypter(QByteArray signingKey, QByteArray encryptionKey);

    // A token made now with a fresh random initialisation vector.
    QByteArray encrypt(const QByteArray &plain) const;
    // A token with the given time stamp (Unix seconds) and 16-byte vector.
    QByteArray encrypt(const QByteArray &plain, qint64 unixSeconds, const QByteArray &iv) const;

    // The plain bytes of a token. Throws CryptoError "Invalid token" for a
    // wrong version byte, a time stamp more than kMaxClockSkewSeconds ahead
    // of nowSeconds, a bad signature or a malformed token. Old tokens stay
    // valid: there is no maximum age.
    QByteArray decrypt(const QByteArray &token) const;
    QByteArray decrypt(const QByteArray &token, qint64 nowSeconds) const;

private:
    QByteArray sign(const QByteArray &data) const;

    QByteArray m_signingKey;
    QByteArray m_encryptionKey;
};

} // namespace kvr
