/*
 * Creates an RSA key pair with a self-signed certificate and returns them as PEM texts together
 * with the certificate's SHA-256 fingerprint. The work runs from key to certificate to DER to PEM,
 * and the fingerprint is taken from the finished PEM. Failures of the checked OpenSSL steps go
 * through fail(), which throws, and the smart pointers then release the key and certificate
 * objects made so far.
 */
#include "core/identity/security_context.h"

#include <QCryptographicHash>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

namespace kvr {

namespace {

template <class T, void (*F)(T *)>
struct Deleter {
    void operator()(T *p) const { F(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;

[[noreturn]] void fail(const char *what)
{
    char buf[256] = {};
    // Reports the oldest entry of the thread's OpenSSL error queue, cut to the buffer if it is
    // longer.
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    throw Error(QStringLiteral("%1: %2").arg(QLatin1String(what), QLatin1String(buf)));
}

// PKCS #1 DER of the private key (RSAPrivateKey) or the public key (RSAPublicKey).
QByteArray rsaDer(EVP_PKEY *key, bool privatePart)
{
    // Given a null buffer, the encoder allocates one itself, so it is copied below and released
    // with OPENSSL_free().
    unsigned char *buf = nullptr;
    const int len = privatePart ? i2d_PrivateKey(key, &buf) : i2d_PublicKey(key, &buf);
    if (len <= 0)
        fail("cannot encode key");
    QByteArray der(reinterpret_cast<const char *>(buf), len);
    OPENSSL_free(buf);
    return der;
}

// PEM with the Base64 body in lines of 64 separated by `lineBreak`, and LF after
// the begin marker and before the end marker.
QString pemText(const char *label, const QByteArray &der, const char *lineBreak)
{
    const QByteArray b64 = der.toBase64();
    QStringList lines;
    // A 270-byte public key becomes 360 Base64 characters: five lines of 64 and a last one of 40.
    for (int i = 0; i < b64.size(); i += 64)
        lines << QString::fromLatin1(b64.mid(i, 64));
    return QStringLiteral("-----BEGIN %1-----\n").arg(QLatin1String(label)) + lines.join(QLatin1String(lineBreak)) +
        QStringLiteral("\n-----END %1-----").arg(QLatin1String(label));
}

} // namespace

QString toString(const StoredSecurityContext &c)
{
    // The private key is not among the arguments, which keeps it out of wherever this text is
    // written.
    return QStringLiteral(
               "StoredSecurityContext(privateKey: <hidden>, publicKey: %1, certificate: %2, certificateHash: %3)")
        .arg(c.publicKey, c.certificate, c.certificateHash);
}

StoredSecurityContext generateSecurityContext()
{
    CtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048) <= 0)
        fail("cannot set up key generation");
    EVP_PKEY *rawKey = nullptr;
    if (EVP_PKEY_keygen(ctx.get(), &rawKey) <= 0)
        fail("cannot generate key");
    // Takes ownership at once, so a later throw still frees the key.
    PKeyPtr key(rawKey);

    X509Ptr cert(X509_new());
    if (!cert)
        fail("cannot create certificate");
    X509_set_version(cert.get(), 2); // v3
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Both times as UTCTime: X509_gmtime_adj writes UTCTime for years before 2050.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    // 315,360,000 seconds, ten years of 365 days, which still fits a 32-bit long.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3650L * 24 * 60 * 60);
    // The certificate takes its own reference, so `key` stays valid for signing and encoding.
    X509_set_pubkey(cert.get(), key.get());

    // Points into the certificate: the entries added below go straight into it, and the name must
    // not be freed here.
    X509_NAME *name = X509_get_subject_name(cert.get());
    // Each attribute its own RDN. The values go in as UTF8String directly:
    // OpenSSL's length rules would refuse the empty organisation and country.
    const char *fields[] = {"CN", "O", "OU", "L", "ST", "C"};
    for (const char *field : fields) {
        const std::string_view value = std::string_view(field) == "CN" ? "Corvane User" : "";
        // The -1 appends each entry, so the order of `fields` is the order in the certificate.
        if (!X509_NAME_add_entry_by_txt(name, field, V_ASN1_UTF8STRING,
                                        reinterpret_cast<const unsigned char *>(value.data()), int(value.size()), -1,
                                        0))
            fail("cannot build subject");
    }
    // Issuer and subject are the same, as a self-signed certificate needs. Signing comes after it
    // because the signature covers the fields set above, and a later change would break it.
    X509_set_issuer_name(cert.get(), name);
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        fail("cannot sign certificate");

    unsigned char *derBuf = nullptr;
    const int derLen = i2d_X509(cert.get(), &derBuf);
    if (derLen <= 0)
        fail("cannot encode certificate");
    const QByteArray certDer(reinterpret_cast<const char *>(derBuf), derLen);
    OPENSSL_free(derBuf);

    StoredSecurityContext result;
    result.privateKey = pemText("RSA PRIVATE KEY", rsaDer(key.get(), true), "\n");
    result.publicKey = pemText("RSA PUBLIC KEY", rsaDer(key.get(), false), "\n");
    result.certificate = pemText("CERTIFICATE", certDer, "\r\n");
    result.certificateHash = calculateHashOfCertificate(result.certificate);
    return result;
}

QString calculateHashOfCertificate(const QString &pem)
{
    QString text = pem;
    // The certificate made above has CRLF between its body lines and LF beside the markers; with
    // one line ending left, both kinds of text give the same hash.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QByteArray body;
    // Joins the Base64 lines without the markers and blank lines. It expects a single certificate,
    // since the bodies of several would run together.
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (!line.isEmpty() && !line.startsWith(QStringLiteral("---")))
            body += line.toLatin1();
    const QByteArray der = QByteArray::fromBase64(body);
    // The 32 bytes become 64 uppercase hex digits, so a text comparison has to use the same case.
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().toUpper());
}

} // namespace kvr
