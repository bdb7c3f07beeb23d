#pragma once

#include "model/record/record.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace kvr {

enum class DavAuthType { basic, digest };
KVR_ENUM(DavAuthType, basic, digest)

// The credentials of one drive connection and the challenge it last took.
// Builds the Authorization header of each request: Basic with every request
// once the scheme is Basic; Digest only after a Digest challenge was taken.
class DavAuth {
public:
    DavAuth(QString user, QString password, std::optional<DavAuthType> scheme)
        : m_user(std::move(user)), m_password(std::move(password)), m_scheme(scheme)
    {}

    std::optional<DavAuthType> scheme() const { return m_scheme; }
    void setScheme(DavAuthType scheme) { m_scheme = scheme; }

    // The header value for a request, or empty when none is to be sent.
    // `uri` is the request target as written on the request line.
    QByteArray authorization(const QByteArray &method, const QByteArray &uri);

    // Takes the "www-authenticate" values of a 401 answer. Answers whether the
    // request is worth repeating: a new Digest challenge (first, or a stale
    // nonce), or a Basic challenge to a connection that had not sent Basic yet.
    bool takeChallenge(const QList<QByteArray> &challenges);

    // Splits the parameters of one challenge (after its scheme word).
    static QMap<QByteArray, QByteArray> parseParams(const QByteArray &text);

private:
    QString m_user;
    QString m_password;
    std::optional<DavAuthType> m_scheme;
    bool m_sentBasic = false;
    QMap<QByteArray, QByteArray> m_digest; // the Digest challenge taken, empty before one
    quint32 m_nonceCount = 0;
};

} // namespace kvr
