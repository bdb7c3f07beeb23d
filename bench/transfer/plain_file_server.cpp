/*
 * Answers HTTP requests with one fixed file, over plain TCP or TLS, one connection at a time.
 * servePlainFile sets up the listener, then accepts, does the handshake if there is a TLS context,
 * hands the connection to serve and closes it before accepting the next. A null `ssl` pointer is
 * what selects plain read and write in serve.
 */
#include "plain_file_server.h"

#include <QFile>

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kvr::bench {

namespace {

constexpr std::size_t kBuffer = 1 << 20;

// Reads errno, so it has to be called right after the call that failed.
[[noreturn]] void fail(const std::string &what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

SSL_CTX *serverContext(const QByteArray &keyPem, const QByteArray &certificatePem)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    BIO *keyBio = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    BIO *certBio = BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    X509 *cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    // The chain stops at the first null or failed step. On success the context holds its own
    // references to key and certificate, so the local ones can be released below.
    const bool ok =
        ctx && key && cert && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(certBio);
    BIO_free(keyBio);
    if (!ok)
        throw std::runtime_error("unusable TLS identity");
    return ctx;
}

// Serves one connection: reads the request head, answers the file.
void serve(int fd, SSL *ssl, const QString &file)
{
    // Repeats until the whole block is out, since a write may take only part: 300000 of 1048576
    // bytes leaves 748576 for the next round.
    auto send = [&](const char *data, std::size_t size) {
        while (size > 0) {
            const long n = ssl ? SSL_write(ssl, data, int(size)) : long(::write(fd, data, size));
            if (n <= 0)
                return false;
            data += n;
            size -= std::size_t(n);
        }
        return true;
    };
    std::string head;
    char in[4096];
    // Searches everything gathered so far, because the blank line ending the head may be split
    // between two reads. Method and path are not looked at.
    while (head.find("\r\n\r\n") == std::string::npos) {
        const long n = ssl ? SSL_read(ssl, in, sizeof in) : long(::read(fd, in, sizeof in));
        if (n <= 0)
            return;
        head.append(in, std::size_t(n));
    }
    const int source = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // Without a readable file the client gets no response, just the closed connection.
    if (source < 0 || ::fstat(source, &st) != 0) {
        if (source >= 0)
            ::close(source);
        return;
    }
    const std::string answer =
        "HTTP/1.1 200 OK\r\ncontent-type: application/octet-stream\r\ncontent-length: " + std::to_string(st.st_size) +
        "\r\nconnection: close\r\n\r\n";
    std::vector<char> buffer(kBuffer);
    bool ok = send(answer.data(), answer.size());
    while (ok) {
        const ssize_t n = ::read(source, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        ok = send(buffer.data(), std::size_t(n));
    }
    ::close(source);
    if (ssl)
        SSL_shutdown(ssl);
}

} // namespace

void servePlainFile(quint16 port, const QString &file, const QByteArray &keyPem, const QByteArray &certificatePem,
                    const std::function<void()> &ready)
{
    // An empty key selects plain HTTP, and the certificate is then ignored. The one context serves
    // all later connections.
    SSL_CTX *ctx = keyPem.isEmpty() ? nullptr : serverContext(keyPem, certificatePem);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        fail("socket");
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Zeroed, the address part equals INADDR_ANY, so the server listens on all IPv4 interfaces.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0)
        fail("listen");
    // Called after listen, so a client started from the callback can already connect and waits in
    // the queue.
    ready();
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            fail("accept");
        }
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        SSL *ssl = nullptr;
        if (ctx) {
            ssl = SSL_new(ctx);
            SSL_set_fd(ssl, fd);
        }
        // A failed handshake drops this connection only; the loop goes on.
        if (!ssl || SSL_accept(ssl) == 1)
            serve(fd, ssl, file);
        // Accepts null for plain connections. SSL_set_fd leaves the descriptor with the caller,
        // hence the separate close.
        SSL_free(ssl);
        ::close(fd);
    }
}

} // namespace kvr::bench
