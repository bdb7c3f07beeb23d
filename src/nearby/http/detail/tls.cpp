#include "nearby/http/detail/tls.h"

#include "model/error.h"
#include "core/identity/security_context.h"
#include "core/logging/logger.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace kvr::detail {

static const Logger log("HTTP");

namespace ssl = boost::asio::ssl;

namespace {

void useIdentity(ssl::context &ctx, const QByteArray &keyPem, const QByteArray &certPem)
{
    ctx.use_certificate_chain(boost::asio::buffer(certPem.constData(), certPem.size()));
    ctx.use_private_key(boost::asio::buffer(keyPem.constData(), keyPem.size()), ssl::context::pem);
}

constexpr char kServerCipherSuites[] = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

} // namespace

std::shared_ptr<ssl::context> makeServerTlsContext(const QByteArray &privateKeyPem, const QByteArray &certificatePem)
{
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    ctx->set_verify_mode(ssl::verify_peer);
    ctx->set_verify_callback([](bool, ssl::verify_context &) { return true; });
    // The server picks the cipher: AES-128-GCM first, the cheapest for both
    // ends on processors with AES instructions (a download's speed is mostly
    // the browser's decryption), and ChaCha20 for a client that puts it
    // first, as those without such instructions do.
    SSL_CTX_set_ciphersuites(ctx->native_handle(), kServerCipherSuites);
    SSL_CTX_set_options(ctx->native_handle(), SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_PRIORITIZE_CHACHA);
    // Resumed sessions keep the certificate their first handshake presented.
    static constexpr unsigned char kSessionContext[] = "qinghedu-lan";
    SSL_CTX_set_session_id_context(ctx->native_handle(), kSessionContext, sizeof kSessionContext - 1);
    try {
        useIdentity(*ctx, privateKeyPem, certificatePem);
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("Unusable TLS identity: %1").arg(QString::fromUtf8(e.what())));
    }
    return ctx;
}

std::shared_ptr<ssl::context> makeClientTlsContext(const QByteArray &privateKeyPem, const QByteArray &certificatePem)
{
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    // Peers present self-signed certificates; a request that knows the peer's
    // fingerprint compares it after the handshake.
    ctx->set_verify_mode(ssl::verify_peer);
    ctx->set_verify_callback([](bool, ssl::verify_context &) { return true; });
    if (!privateKeyPem.isEmpty() && !certificatePem.isEmpty()) {
        try {
            useIdentity(*ctx, privateKeyPem, certificatePem);
        } catch (const std::exception &e) {
            log.warning(QStringLiteral("TLS client identity unusable"), QString::fromUtf8(e.what()));
        }
    }
    return ctx;
}

QString peerCertificateFingerprint(SSL *ssl)
{
    X509 *cert = SSL_get1_peer_certificate(ssl);
    if (!cert)
        return {};
    BIO *bio = BIO_new(BIO_s_mem());
    QString hash;
    if (bio && PEM_write_bio_X509(bio, cert) == 1) {
        char *data = nullptr;
        const long len = BIO_get_mem_data(bio, &data);
        hash = calculateHashOfCertificate(QString::fromLatin1(data, len));
    }
    BIO_free(bio);
    X509_free(cert);
    return hash;
}

} // namespace kvr::detail
