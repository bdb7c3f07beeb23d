#pragma once

#include "model/record/record.h"

namespace kvr {

// The kind of a peer device, written on the wire by name.
enum class DeviceType { mobile, desktop, web, headless, unknown, server };
KVR_ENUM(DeviceType, mobile, desktop, web, headless, unknown, server)

} // namespace kvr
