#pragma once

#include "model/record/record.h"

namespace kvr {

// This device's TLS identity. The fingerprint (certificateHash) is the
// SHA-256 of the certificate's DER in 64 upper-case hexadecimal digits.
struct StoredSecurityContext {
    QString privateKey;  // PKCS #1 PEM
    QString publicKey;   // PKCS #1 PEM
    QString certificate; // X.509 PEM
    QString certificateHash;

    bool operator==(const StoredSecurityContext &) const = default;
};
KVR_RECORD(StoredSecurityContext, (privateKey, publicKey, certificate, certificateHash))

// The printed form never shows the private key.
QString toString(const StoredSecurityContext &context);

// A new identity: RSA 2048 (e 65537), a self-signed X.509 v3 certificate for
// CN "Corvane User", serial 1, SHA-256 with RSA, valid 3650 days from now.
// Throws kvr::Error when OpenSSL fails.
StoredSecurityContext generateSecurityContext();

// The fingerprint of a PEM certificate (CR LF or LF line ends).
QString calculateHashOfCertificate(const QString &pem);

} // namespace kvr
