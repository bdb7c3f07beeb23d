#pragma once

#include "core/state/container.h"
#include "model/nearby/device.h"

#include <optional>

namespace kvr {

// How to reach one of the user's own devices: its local-network record when
// one is known, else its roster entry; either way pinned to the certificate
// fingerprint the device registered with, when its roster entry carries one.
// None when neither knows the did.
std::optional<Device> getCorvaneDevice(Container &c, const QString &did);

// Whether a peer on the local network is one of the account's devices: the
// roster lists its did, and the certificate it presented on this connection
// (`presentedFingerprint`) is the one known for that did: the one its roster
// entry carries, else, as the cloud is told none, the one this device knows
// for the did on the local network (held to it by the claims rules). Nothing
// presented (plain HTTP), or no certificate known: not an own device.
bool isOwnDevicePeer(Container &c, const Device &peer, const QString &presentedFingerprint);

} // namespace kvr
