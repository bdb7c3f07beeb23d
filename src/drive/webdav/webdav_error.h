#pragma once

#include "core/error.h"

namespace kvr {

// A drive request that failed: no connection, a time-out, a cancel, an answer
// outside the accepted ones (its text carries the status and reason phrase,
// such as "405 Method Not Allowed") or an answer that cannot be read.
class WebDavError : public Error {
public:
    using Error::Error;
    WebDavError(const QString &message, int status) : Error(message), m_status(status) {}
    // The HTTP status when the server answered, else 0.
    int status() const { return m_status; }

private:
    int m_status = 0;
};

// The text of every error caused by a cancel token.
inline const QString kDavCancelledText = QStringLiteral("请求已取消");

} // namespace kvr
