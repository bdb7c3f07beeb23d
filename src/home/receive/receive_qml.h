#pragma once

namespace kvr {

class Container;

// The receive screens: makes the singleton `ReceiveActions` as a child of
// the container (app/startup/qml_types.h declares it for QML) and connects
// their navigation; called once at start-up.
void setUpReceiveScreens(Container &container);

} // namespace kvr
