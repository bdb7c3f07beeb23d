#pragma once

#include "model/error.h"

#include <QByteArray>

namespace kvr {

// A failed peer request: no connection (refused, unreachable, certificate
// fingerprint mismatch), a time-out, a cancel, a reply status outside
// 200..299 (status and body kept) or an unreadable reply. What the person
// reads follows from its ErrorKind; the message is the technical detail (the
// system's error, the time limit) for the logs only.
class HttpError : public Error {
public:
    enum class Kind { connection, timeout, cancelled, status, reply };

    HttpError(Kind kind, ErrorKind shown, const QString &detail, int status = 0, QByteArray body = {},
              const QString &subject = {})
        : Error(shown, detail, subject), m_kind(kind), m_status(status), m_body(std::move(body))
    {}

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
