#pragma once

#include "model/error.h"

#include <QByteArray>

namespace kvr {

// A cloud call that failed on the way: no connection, a time-out, an HTTP
// status outside 200 to 299, or an answer that cannot be read; or the cloud's
// refusal in its own words.
class CloudApiError : public Error {
public:
    CloudApiError(ErrorKind kind, const QString &message, int status = 0, QByteArray body = {},
                  const QString &subject = {})
        : Error(kind, message, subject), m_status(status), m_body(std::move(body))
    {}
    // The cloud refused with `msg` (a Resp's message, meant for the person).
    static CloudApiError refusal(const QString &msg) { return CloudApiError(ErrorKind::stated, msg, 0, {}, msg); }
    // The HTTP status when the server answered, else 0.
    int status() const { return m_status; }
    QByteArray body() const { return m_body; }

private:
    int m_status = 0;
    QByteArray m_body;
};

} // namespace kvr
