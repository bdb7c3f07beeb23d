#pragma once

#include "core/state/container.h"
#include "model/nearby/device.h"

#include <optional>

namespace kvr {

// How to reach one of the user's own devices: its local-network record when
// one is known, else its roster entry; either way pinned to the certificate
// fingerprint the device registered with. None when neither knows the did.
std::optional<Device> getCorvaneDevice(Container &c, const QString &did);

} // namespace kvr
