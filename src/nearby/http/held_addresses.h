#pragma once

#include <QStringList>

#include <cstdint>

namespace kvr {

// This host's own IPv4 addresses as the network state last read them, for
// the peer clients on the network thread: a connection kept alive from an
// address that is no longer among them sends into nothing, and is not
// reused. Asking costs no system call. Until the addresses are first read,
// every address counts as held; a loopback address always does.

// Main thread: the addresses the network state read (an empty list: none).
void setHeldAddresses(const QStringList &addresses);
// Any thread: whether the IPv4 address (host byte order) is held.
bool heldAddress(std::uint32_t ipv4);

} // namespace kvr
