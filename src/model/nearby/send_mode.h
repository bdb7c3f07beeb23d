#pragma once

#include "model/record/record.h"

namespace kvr {

// How an offer goes out: to one peer, to several, or as a download link.
enum class SendMode { single, multiple, link };
KVR_ENUM(SendMode, single, multiple, link)

} // namespace kvr
