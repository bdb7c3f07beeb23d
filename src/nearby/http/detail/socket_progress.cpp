/*
 * Asks the kernel for a TCP connection's running byte counts and, on request, for the length of
 * its send queue. If either query fails, the caller gets no counts at all.
 */
#include "nearby/http/detail/socket_progress.h"

// The kernel's own tcp_info: the C library's copy lacks the byte counts.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace kvr::detail {

std::optional<SocketProgress> socketProgress(int fd, bool withQueue)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    // A kernel with a shorter tcp_info reports that in size. tcpi_bytes_acked lies before
    // tcpi_bytes_received, so this one check covers both.
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return std::nullopt;
    SocketProgress progress;
    progress.acknowledged = info.tcpi_bytes_acked;
    progress.received = info.tcpi_bytes_received;
    if (withQueue) {
        int queued = 0;
        if (::ioctl(fd, SIOCOUTQ, &queued) != 0)
            return std::nullopt;
        progress.unacknowledged = std::uint64_t(queued > 0 ? queued : 0);
    }
    return progress;
}

} // namespace kvr::detail
