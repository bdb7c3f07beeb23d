#pragma once

namespace kvr {

class Container;

// Makes the drive screens' singletons `PanList`, `PanActions` and
// `PanFolderActions` as children of the container; app/startup/qml_types.h declares them for QML.
void createPanSingletons(Container &container);

} // namespace kvr
