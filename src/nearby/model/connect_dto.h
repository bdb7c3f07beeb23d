#pragma once

#include "model/nearby/device.h"

namespace kvr {

// Request and reply of the connect exchange.
struct ConnectDto {
    Device device;
    ConnectionType connectionType = ConnectionType::input;

    bool operator==(const ConnectDto &) const = default;
};
KVR_RECORD(ConnectDto, (device, connectionType))

} // namespace kvr
