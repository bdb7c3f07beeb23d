#pragma once

// Internal to the network layer: what the kernel has moved on a TCP
// connection, for telling a connection that moves slowly from one that does
// not move at all. Both are read without blocking; a socket that cannot be
// asked answers nothing.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kvr::detail {

struct SocketProgress {
    std::uint64_t acknowledged = 0;   // bytes this side sent that the peer acknowledged, in all
    std::uint64_t received = 0;       // bytes that came from the peer, in all
    std::uint64_t unacknowledged = 0; // bytes written and not yet acknowledged (with `withQueue`)

    // Where the bytes written so far end, counted like `acknowledged`.
    std::uint64_t writtenEnd() const { return acknowledged + unacknowledged; }
    // Both directions together: it grows whenever either moves.
    std::uint64_t moved() const { return acknowledged + received; }
};

// The counts of the connection on `fd`; `withQueue` also reads what is still
// queued for sending (one more system call).
std::optional<SocketProgress> socketProgress(int fd, bool withQueue = false);

} // namespace kvr::detail
