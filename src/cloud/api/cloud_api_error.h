#pragma once

#include "model/error.h"

#include <QByteArray>

namespace kvr {

// A cloud call that failed on the way: no connection, a time-out, an HTTP
// status outside 200 to 299, or an answer that cannot be read.
class CloudApiError : public Error {
public:
    using Error::Error;
    CloudApiError(const QString &message, int status, QByteArray body)
        : Error(message), m_status(status), m_body(std::move(body))
    {}
    // The HTTP status when the server answered, else 0.
    int status() const { return m_status; }
    QByteArray body() const { return m_body; }

private:
    int m_status = 0;
    QByteArray m_body;
};

} // namespace kvr
