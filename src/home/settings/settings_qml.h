#pragma once

namespace kvr {

class Container;

// The QML singletons of the settings screens (import Qinghedu.State):
// SettingsActions and ServerControls.
void registerSettingsQmlTypes(Container &container);

} // namespace kvr
