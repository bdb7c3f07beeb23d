/*
 * Builds and opens signed, time-stamped tokens from two 16-byte keys. A token is a 25-byte header,
 * the cipher text and a 32-byte signature over both. Encrypting appends these in order and signs
 * last, while decrypting checks version, size, time stamp and signature before it touches the
 * cipher text. Token failures there end in the same "Invalid token" error.
 */
#include "core/crypto/fernet_encrypter.h"

#include "core/crypto/aes_cbc_encrypter.h"
#include "core/crypto/crypto_error.h"
#include "core/crypto/crypto_keys.h"

#include <QDateTime>
#include <QtEndian>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace kvr {

namespace {

constexpr char kVersion = char(0x80);
constexpr qsizetype kHeaderSize = 1 + 8 + 16;
constexpr qsizetype kMacSize = 32;

[[noreturn]] void invalidToken() { throw CryptoError(QStringLiteral("Invalid token")); }

} // namespace

FernetEncrypter FernetEncrypter::fromKeySource(const QString &keySource)
{
    CryptoKeys::checkKeyText(keySource);
    // 32 ASCII bytes encode to 44 characters, so left(32) is always filled and both halves get
    // their 16 bytes.
    const QByteArray key =
        keySource.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::KeepTrailingEquals).left(32);
    return FernetEncrypter(key.left(16), key.mid(16));
}

FernetEncrypter::FernetEncrypter(QByteArray signingKey, QByteArray encryptionKey)
    : m_signingKey(std::move(signingKey)), m_encryptionKey(std::move(encryptionKey))
{
    if (m_signingKey.size() != 16 || m_encryptionKey.size() != 16)
        throw CryptoError(QStringLiteral("Fernet keys must be 16 bytes long"));
}

QByteArray FernetEncrypter::sign(const QByteArray &data) const
{
    unsigned char mac[kMacSize];
    size_t length = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, m_signingKey.constData(),
                   static_cast<size_t>(m_signingKey.size()), reinterpret_cast<const unsigned char *>(data.constData()),
                   static_cast<size_t>(data.size()), mac, sizeof mac, &length) ||
        length != kMacSize)
        throw CryptoError(QStringLiteral("Could not compute the token signature"));
    return QByteArray(reinterpret_cast<const char *>(mac), kMacSize);
}

QByteArray FernetEncrypter::encrypt(const QByteArray &plain) const
{
    QByteArray iv(16, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(iv.data()), static_cast<int>(iv.size())) != 1)
        throw CryptoError(QStringLiteral("No secure random bytes available"));
    // Rounds to the nearest second, so 1,700 ms becomes 2. The stamp can thus be a second ahead of
    // the clock that decrypt reads, which the permitted skew covers.
    const qint64 now = (QDateTime::currentMSecsSinceEpoch() + 500) / 1000;
    return encrypt(plain, now, iv);
}

QByteArray FernetEncrypter::encrypt(const QByteArray &plain, qint64 unixSeconds, const QByteArray &iv) const
{
    QByteArray token;
    token.reserve(kHeaderSize + plain.size() + 16 + kMacSize);
    token.append(kVersion);
    char stamp[8];
    qToBigEndian<quint64>(static_cast<quint64>(unixSeconds), stamp);
    token.append(stamp, 8);
    token.append(iv);
    token.append(AesCbcEncrypter(m_encryptionKey, iv).encrypt(plain));
    // The signature is computed before the append changes the token, so it covers the header and
    // the cipher text.
    token.append(sign(token));
    return token;
}

QByteArray FernetEncrypter::decrypt(const QByteArray &token) const
{
    return decrypt(token, QDateTime::currentSecsSinceEpoch());
}

QByteArray FernetEncrypter::decrypt(const QByteArray &token, qint64 nowSeconds) const
{
    if (token.isEmpty() || token.at(0) != kVersion)
        invalidToken();
    // The least size is 25 + 16 + 32 = 73 bytes, and the cipher text must be whole 16-byte blocks:
    // 80 bytes would leave 23 and fail. The fixed offsets below rely on this check.
    if (token.size() < kHeaderSize + 16 + kMacSize || (token.size() - kHeaderSize - kMacSize) % 16 != 0)
        invalidToken();
    const quint64 stamp = qFromBigEndian<quint64>(token.constData() + 1);
    // Compared unsigned, so a stamp with its top bit set counts as far in the future, not as
    // negative. With a clock of 1000, a stamp of 1060 passes and 1061 fails.
    if (stamp > static_cast<quint64>(qMax<qint64>(nowSeconds, 0) + kMaxClockSkewSeconds))
        invalidToken();
    const QByteArray signedPart = token.first(token.size() - kMacSize);
    const QByteArray mac = sign(signedPart);
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    if (CRYPTO_memcmp(mac.constData(), token.constData() + signedPart.size(), kMacSize) != 0)
        invalidToken();
    try {
        const QByteArray iv = token.mid(9, 16);
        return AesCbcEncrypter(m_encryptionKey, iv).decrypt(signedPart.mid(kHeaderSize));
    } catch (const CryptoError &) {
        invalidToken();
    }
}

} // namespace kvr
