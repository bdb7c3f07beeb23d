#pragma once

#include "model/record/record.h"

namespace kvr {

// The scheme a peer serves its routes on.
enum class ProtocolType { http, https };
KVR_ENUM(ProtocolType, http, https)

} // namespace kvr
