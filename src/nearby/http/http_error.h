#pragma once

#include "core/error.h"

#include <QByteArray>

namespace kvr {

// A failed peer request: no connection (refused, unreachable, certificate
// fingerprint mismatch), a time-out, a cancel, a reply status outside
// 200..299 (status and body kept) or an unreadable reply.
class HttpError : public Error {
public:
    enum class Kind { connection, timeout, cancelled, status, reply };

    HttpError(Kind kind, const QString &message, int status = 0, QByteArray body = {})
        : Error(message), m_kind(kind), m_status(status), m_body(std::move(body))
    {
    }

    Kind kind() const { return m_kind; }
    // The reply's status code; 0 when there was no reply.
    int status() const { return m_status; }
    // The reply's body, when there was a reply.
    const QByteArray &body() const { return m_body; }

private:
    Kind m_kind;
    int m_status;
    QByteArray m_body;
};

} // namespace kvr
