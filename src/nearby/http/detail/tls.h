#pragma once

// Internal to the network layer: TLS contexts from this device's PEM texts.

#include <QByteArray>
#include <QString>

#include <boost/asio/ssl/context.hpp>

#include <memory>

namespace kvr::detail {

// A server context presenting the key and certificate. It asks for a client
// certificate and takes any (or none): the fingerprint of what the client
// presented is read after the handshake. Throws kvr::Error when the texts
// are unusable.
std::shared_ptr<boost::asio::ssl::context> makeServerTlsContext(const QByteArray &privateKeyPem,
                                                                const QByteArray &certificatePem);

// A client context presenting the key and certificate as client identity
// and accepting whatever the server presents (pinning is checked after the
// handshake). An unusable identity leaves the client without one.
std::shared_ptr<boost::asio::ssl::context> makeClientTlsContext(const QByteArray &privateKeyPem,
                                                                const QByteArray &certificatePem);

// The fingerprint of the certificate the peer presented on `ssl`, or empty.
QString peerCertificateFingerprint(SSL *ssl);

} // namespace kvr::detail
