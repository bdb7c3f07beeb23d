#pragma once

#include "model/error.h"

#include <QByteArray>

namespace kvr {

// A failed peer request: no connection (refused, unreachable, certificate
// fingerprint mismatch), a time-out, a cancel, a reply status outside
// 200..299 (status and body kept) or an unreadable reply. The message is a
// short text for the person at the screen; the technical detail (the system's
// error, the time limit) goes to the logs only.
class HttpError : public Error {
public:
    enum class Kind { connection, timeout, cancelled, status, reply };

    HttpError(Kind kind, const QString &message, int status = 0, QByteArray body = {})
        : Error(message), m_kind(kind), m_status(status), m_body(std::move(body))
    {}

    HttpError(Kind kind, const QString &message, const QString &detail) : HttpError(kind, message)
    {
        m_detail = detail;
    }

    Kind kind() const { return m_kind; }
    // What went wrong in technical terms, for the logs; may be empty.
    const QString &detail() const { return m_detail; }
    void setDetail(const QString &detail) { m_detail = detail; }
    // The reply's status code; 0 when there was no reply.
    int status() const { return m_status; }
    // The reply's body, when there was a reply.
    const QByteArray &body() const { return m_body; }

private:
    Kind m_kind;
    int m_status;
    QByteArray m_body;
    QString m_detail;
};

} // namespace kvr
