#pragma once

namespace kvr {

class Container;

// Makes the singletons of the about, debug and troubleshooting pages
// (`About`, `DebugTools` and `Troubleshoot`) as children of the container;
// app/startup/qml_types.h declares them for QML.
void createAboutSingletons(Container &container);

} // namespace kvr
