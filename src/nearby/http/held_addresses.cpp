#include "nearby/http/held_addresses.h"

#include "nearby/http/detail/network_io.h"

#include <boost/asio/posix/stream_descriptor.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace kvr {

namespace asio = boost::asio;

namespace {

enum class Watch { notStarted, kept, unavailable };

struct Held {
    Watch watch = Watch::notStarted;
    std::vector<std::uint32_t> addresses; // sorted; while kept
};

// Never destroyed: a notice read while the process ends still finds it.
Held &held()
{
    static auto *h = new Held;
    return *h;
}

// The host's IPv4 addresses now, sorted; none when they cannot be listed.
std::optional<std::vector<std::uint32_t>> listAddresses()
{
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    std::vector<std::uint32_t> addresses;
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET)
            addresses.push_back(ntohl(reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr.s_addr));
    }
    ::freeifaddrs(list);
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

// Asks the system whether it holds the address: binding a socket to it fails
// with EADDRNOTAVAIL when not.
bool systemHolds(std::uint32_t ipv4)
{
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return true; // cannot tell: the request's own time-out still holds
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(ipv4);
    const bool holds = ::bind(probe, reinterpret_cast<const sockaddr *>(&at), sizeof at) == 0 || errno != EADDRNOTAVAIL;
    ::close(probe);
    return holds;
}

// Reads the kernel's notices of IPv4 addresses added and removed; after each
// batch the set is listed again (they are rare). Kept alive by its pending
// wait, which the network thread's loop owns.
class NoticeReader : public std::enable_shared_from_this<NoticeReader> {
public:
    explicit NoticeReader(int fd) : m_socket(detail::networkContext(), fd) {}

    void wait()
    {
        m_socket.async_wait(asio::posix::stream_descriptor::wait_read,
                            [self = shared_from_this()](const boost::system::error_code &error) {
                                if (error) {
                                    if (error != asio::error::operation_aborted)
                                        held().watch = Watch::unavailable;
                                    return;
                                }
                                self->read();
                            });
    }

private:
    void read()
    {
        char buffer[8192];
        bool changed = false;
        for (;;) {
            const ssize_t n = ::recv(m_socket.native_handle(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                changed = true;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // ENOBUFS: notices were lost; the list read below is whole anyway.
            if (n < 0 && errno == ENOBUFS) {
                changed = true;
                continue;
            }
            break;
        }
        if (changed) {
            auto addresses = listAddresses();
            if (!addresses) {
                held().watch = Watch::unavailable;
                return;
            }
            held().addresses = std::move(*addresses);
        }
        wait();
    }

    asio::posix::stream_descriptor m_socket;
};

} // namespace

void watchHeldAddresses()
{
    Held &h = held();
    if (h.watch != Watch::notStarted)
        return;
    h.watch = Watch::unavailable;
    // Listened to before the first list is read: no change falls between.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR;
    std::optional<std::vector<std::uint32_t>> addresses;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0 || !(addresses = listAddresses())) {
        ::close(fd);
        return;
    }
    h.addresses = std::move(*addresses);
    h.watch = Watch::kept;
    std::make_shared<NoticeReader>(fd)->wait();
}

bool heldAddress(std::uint32_t ipv4)
{
    if ((ipv4 >> 24) == 127)
        return true;
    watchHeldAddresses();
    const Held &h = held();
    if (h.watch != Watch::kept)
        return systemHolds(ipv4);
    return std::binary_search(h.addresses.begin(), h.addresses.end(), ipv4);
}

} // namespace kvr
