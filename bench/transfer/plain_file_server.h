#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace kvr::bench {

// The ceiling a download client sets by itself: one file answered to every
// GET on the port by a blocking server with nothing around it (1 MiB reads,
// one write or SSL_write per read), over HTTP, or over HTTPS with OpenSSL's
// defaults when `keyPem` and `certificatePem` are given. Calls `ready` when
// listening and serves until the process ends. Throws std::runtime_error.
[[noreturn]] void servePlainFile(quint16 port, const QString &file, const QByteArray &keyPem,
                                 const QByteArray &certificatePem, const std::function<void()> &ready);

} // namespace kvr::bench
