#pragma once

#include <cstdint>

namespace kvr {

// This host's own IPv4 addresses, for the peer clients: a connection kept
// alive from an address the host no longer holds (a new lease, a cable out)
// sends into nothing, and is not reused.
//
// The set is read once and then kept by the kernel's notices of addresses
// added and removed, which the network thread reads as they come: asking
// costs no system call, and the answer follows a change at once (not only
// when the network state reads the addresses again, seconds later). Where
// those notices cannot be had, each question is put to the system.
// Network thread only.

// Starts keeping the set, when not yet done; the first connection made calls it.
void watchHeldAddresses();
// Whether the IPv4 address (host byte order) is held; a loopback address always is.
bool heldAddress(std::uint32_t ipv4);

} // namespace kvr
