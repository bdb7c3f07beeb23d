#pragma once

#include "core/state/container.h"

namespace kvr {

// Connects the subsystems that report to a higher layer: a lower layer
// announces through a signal, and this root, which sees every layer, passes
// it on. Called once per container, before the screens load.
void linkSubsystems(Container &container);

} // namespace kvr
