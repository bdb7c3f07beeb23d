#pragma once

#include "model/error.h"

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
// The text of an upload refused because its name is taken on the server.
inline const QString kDavExistsText = QStringLiteral("网盘上已有同名文件");
// Ends the text of an upload that broke off after its body had started and
// whose file could not be removed from the server; that file's path follows.
inline const QString kDavLeftoverText = QStringLiteral("；网盘上可能留有不完整的文件，未能删除：");

} // namespace kvr
