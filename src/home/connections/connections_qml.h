#pragma once

namespace kvr {

class Container;

// Makes the connections screens' singletons `DeviceViews` and
// `ConnectionRows` as children of the container; app/startup/qml_types.h declares them for QML.
void createConnectionsSingletons(Container &container);

} // namespace kvr
