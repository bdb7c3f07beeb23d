#pragma once

namespace kvr {

class Container;

// Makes the text views' singleton `TextViews` as a child of the container;
// app/startup/qml_types.h declares them for QML.
void createTextSingletons(Container &container);

} // namespace kvr
