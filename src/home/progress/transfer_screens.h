#pragma once

namespace kvr {

class Container;

// The C++ side of the transfer screens: routes the send side's page requests
// to the navigator and makes the `Outbox` singleton as a child of the
// container; app/startup/qml_types.h declares them for QML.
void setUpTransferScreens(Container &container);

} // namespace kvr
