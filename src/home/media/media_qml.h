#pragma once

namespace kvr {

class Container;

// The media previews' QML type `VideoPlayer` (import Qinghedu.State); called
// once at start-up.
void registerMediaQmlTypes(Container &container);

} // namespace kvr
