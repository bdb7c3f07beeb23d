#pragma once

namespace kvr {

class Container;

// Makes the settings screens' singletons `SettingsActions` and
// `ServerControls` as children of the container; app/startup/qml_types.h declares them for QML.
void createSettingsSingletons(Container &container);

} // namespace kvr
