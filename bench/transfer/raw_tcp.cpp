/*
 * Moves one file over a single TCP connection and measures the sending side. rawReceive listens,
 * accepts one peer and copies until end of stream; rawSend connects, copies the file, shuts its
 * writing side and waits for the receiver to close. That closing is the only acknowledgement, so
 * the order in which the receiver releases its descriptors matters.
 */
#include "raw_tcp.h"

#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace kvr::bench {

namespace {

constexpr std::size_t kBuffer = 1 << 20;

[[noreturn]] void fail(const std::string &what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Closes the descriptor when it goes out of scope.
struct Fd {
    // May be negative after a failed call; the destructor then has nothing to close.
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor twice.
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

// Writes the whole block despite short writes and retries when a signal interrupts. `what` names
// the operation in the error text.
void writeAll(int fd, const char *data, std::size_t size, const char *what)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(what);
        }
        data += n;
        size -= std::size_t(n);
    }
}

} // namespace

qint64 rawReceive(quint16 port, const QString &outFile, const std::function<void()> &ready)
{
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.fd < 0)
        fail("socket");
    const int one = 1;
    ::setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(listener.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        fail("bind");
    if (::listen(listener.fd, 1) != 0)
        fail("listen");
    ready();
    // The output is opened only after this returns, so an existing file is not truncated until a
    // sender has connected.
    Fd connection(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.fd < 0)
        fail("accept");
    Fd out(::open(QFile::encodeName(outFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.fd < 0)
        fail("open");
    std::vector<char> buffer(kBuffer);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(connection.fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("read");
        }
        // Zero means the sender has shut its writing side and all its data has been read.
        if (n == 0)
            break;
        writeAll(out.fd, buffer.data(), std::size_t(n), "write");
        total += n;
    }
    // Locals are destroyed in reverse order: `out` is closed before `connection`, so the file is
    // already closed when the sender sees the end.
    return total; // closing the connection tells the sender everything is written
}

RawSendResult rawSend(const QString &host, quint16 port, const QString &file)
{
    Fd in(::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0)
        fail("open");
    Fd connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.fd < 0)
        fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr) != 1)
        throw std::runtime_error("bad address");
    // Started after the file is open and before connecting, so the TCP handshake is part of the
    // time.
    const auto start = std::chrono::steady_clock::now();
    if (::connect(connection.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        fail("connect");
    const int one = 1;
    ::setsockopt(connection.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<char> buffer(kBuffer);
    RawSendResult result;
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("read");
        }
        if (n == 0)
            break;
        writeAll(connection.fd, buffer.data(), std::size_t(n), "send");
        result.bytes += n;
    }
    ::shutdown(connection.fd, SHUT_WR);
    char byte;
    // Blocks until the receiver closes. Without this wait the clock would stop while the last
    // bytes could still sit in the local socket buffer.
    while (::read(connection.fd, &byte, 1) > 0) {}
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

} // namespace kvr::bench
