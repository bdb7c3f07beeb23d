/*
 * Encrypts and decrypts byte arrays with OpenSSL's AES-CBC. The constructor checks the lengths of
 * key and vector, and both directions then go through run, which sets up a fresh context per call,
 * so no state passes from one call to the next.
 */
#include "core/crypto/aes_cbc_encrypter.h"

#include "core/crypto/crypto_error.h"

#include <openssl/evp.h>

#include <memory>

namespace kvr {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Anything but 16 bytes selects AES-256, which reads 32 bytes from the key; the constructor's
// check guarantees that they exist.
const EVP_CIPHER *cipherFor(const QByteArray &key) { return key.size() == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc(); }

QByteArray run(bool encrypt, const QByteArray &key, const QByteArray &iv, const QByteArray &input)
{
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw CryptoError(QStringLiteral("Could not create a cipher context"));
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    if (EVP_CipherInit_ex2(ctx.get(), cipherFor(key), k, v, encrypt ? 1 : 0, nullptr) != 1)
        throw CryptoError(QStringLiteral("Could not set up the cipher"));

    // Padding adds 1 to 16 bytes, so one more block is enough room: 20 bytes become 32, and 16
    // bytes also become 32.
    QByteArray output(input.size() + 16, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    int written = 0;
    int last = 0;
    const bool ok =
        EVP_CipherUpdate(ctx.get(), out, &written, reinterpret_cast<const unsigned char *>(input.constData()),
                         static_cast<int>(input.size())) == 1 &&
        EVP_CipherFinal_ex(ctx.get(), out + written, &last) == 1;
    if (!ok)
        throw CryptoError(encrypt ? QStringLiteral("Encryption failed") : QStringLiteral("Decryption failed"));
    // Cuts the array to the bytes produced, which after decryption excludes the padding.
    output.resize(written + last);
    return output;
}

} // namespace

AesCbcEncrypter::AesCbcEncrypter(QByteArray key, QByteArray iv) : m_key(std::move(key)), m_iv(std::move(iv))
{
    if (m_key.size() != 16 && m_key.size() != 32)
        throw CryptoError(QStringLiteral("An AES key must be 16 or 32 bytes long"));
    if (m_iv.size() != 16)
        throw CryptoError(QStringLiteral("An AES initialisation vector must be 16 bytes long"));
}

QByteArray AesCbcEncrypter::encrypt(const QByteArray &plain) const { return run(true, m_key, m_iv, plain); }

QByteArray AesCbcEncrypter::decrypt(const QByteArray &cipher) const
{
    // Padded output has at least one whole block, even for empty text, so other lengths cannot
    // come from encrypt.
    if (cipher.isEmpty() || cipher.size() % 16 != 0)
        throw CryptoError(QStringLiteral("Decryption failed"));
    return run(false, m_key, m_iv, cipher);
}

} // namespace kvr
