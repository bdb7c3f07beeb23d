#pragma once

#include "model/nearby/device.h"

namespace kvr {

// The answer of this device's registration with the cloud: the device as the
// cloud registered it and the chat-service user signature.
struct ImStateData {
    Device device;
    QString token;

    bool operator==(const ImStateData &) const = default;
};
KVR_RECORD(ImStateData, (device, token))

// The printed form never shows the signature.
QString toString(const ImStateData &data);

} // namespace kvr
