#pragma once

// Raw TCP clients for tests and benches that play many peers at once: a
// non-blocking connection from a chosen loopback address, and where an HTTP
// answer read off such a connection ends.

#include <QByteArray>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvr::test {

// A non-blocking connection from `source` to 127.0.0.1:`port` (still being
// made when it returns), or -1. `window`, when set, is the receive buffer a
// slow reader keeps (with small segments, so that the window is what holds
// the sender).
inline int connectFrom(const char *source, quint16 port, int window = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Many connections from one address: its port is chosen at connect.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    if (window > 0) {
        const int segment = 1400;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    }
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Where the first whole answer in `received` ends (its header and a body of
// its content-length), or -1 while it is incomplete.
inline qsizetype answerEnd(const QByteArray &received)
{
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return -1;
    const QByteArray head = received.left(headEnd).toLower();
    const qsizetype field = head.indexOf("content-length:");
    const qint64 length =
        field < 0 ? 0 : head.mid(field + 15, head.indexOf("\r\n", field) - field - 15).trimmed().toLongLong();
    return headEnd + 4 + length <= received.size() ? headEnd + 4 + length : -1;
}

} // namespace kvr::test
