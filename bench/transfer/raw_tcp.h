#pragma once

#include <QString>

#include <functional>

namespace kvr::bench {

// The reference for the transfer figures: a file pushed through one plain
// TCP connection with blocking read/write calls and 1 MiB buffers, the way a
// socat pipe would move it. Both throw std::runtime_error.

// Accepts one connection on the port, writes everything it brings into
// `outFile` and closes once the sender has shut its side; calls `ready` when
// listening. Answers the number of bytes.
qint64 rawReceive(quint16 port, const QString &outFile, const std::function<void()> &ready);

struct RawSendResult {
    qint64 bytes = 0;
    double seconds = 0; // from connecting until the receiver closed after the last byte
};
RawSendResult rawSend(const QString &host, quint16 port, const QString &file);

} // namespace kvr::bench
