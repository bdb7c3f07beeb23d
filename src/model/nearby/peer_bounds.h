#pragma once

#include "model/nearby/device.h"

namespace kvr {

// What a peer may make this device keep about it. A peer describes itself in
// every announcement and request; none of its texts may grow the nearby list,
// the stored device history or the log without bound.
inline constexpr qsizetype kMaxPeerNameLength = 128; // alias, deviceModel (cut there)
inline constexpr qsizetype kMaxPeerIdLength = 128;   // did, fingerprint, uuid
inline constexpr qsizetype kMaxPeerVersionLength = 16;
inline constexpr qsizetype kMaxPeerAddressLength = 45; // the longest textual IP address
inline constexpr qsizetype kMaxPeerAddresses = 16;     // allIps entries kept
// The nearby list and the stored device history keep at most this many
// devices, and at most kMaxDevicesPerAddress from one address; the oldest
// goes first, unless it is kept (see isKeptDevice).
inline constexpr qsizetype kMaxKnownDevices = 256;
inline constexpr qsizetype kMaxDevicesPerAddress = 16;

// The device as this device keeps it: alias and model cut to their bound,
// allIps without over-long entries and cut to its bound. An identity text
// (did, fingerprint, uuid, version, ip) over its bound cannot be cut without
// naming another device: the record is refused with JsonError.
Device boundedPeer(Device device);

} // namespace kvr
