#pragma once

namespace kvr {

class Container;

// The QML singletons of the about, debug and troubleshooting pages (module
// Qinghedu.State): `About`, `DebugTools` and `Troubleshoot`.
void registerAboutQmlTypes(Container &container);

} // namespace kvr
