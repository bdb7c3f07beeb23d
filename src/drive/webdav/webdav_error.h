#pragma once

#include "model/error.h"

namespace kvr {

// A drive request that failed: no connection, a time-out, a cancel, an answer
// outside the accepted ones (its message carries the status and reason
// phrase, such as "405 Method Not Allowed") or an answer that cannot be read.
class WebDavError : public Error {
public:
    WebDavError(ErrorKind kind, const QString &message, int status = 0, const QString &subject = {})
        : Error(kind, message, subject), m_status(status)
    {}
    // The HTTP status when the server answered, else 0.
    int status() const { return m_status; }
    // The server's path of what a broken-off upload left and could not
    // remove; empty when it left nothing.
    const QString &leftover() const { return m_leftover; }
    void setLeftover(const QString &path) { m_leftover = path; }

private:
    int m_status = 0;
    QString m_leftover;
};

// Ends the text of an upload that broke off after its body had started and
// whose file could not be removed from the server; that file's path follows.
inline const QString kDavLeftoverText = QStringLiteral("；网盘上可能留有不完整的文件，未能删除：");

} // namespace kvr
