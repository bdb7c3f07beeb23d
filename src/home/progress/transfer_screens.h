#pragma once

namespace kvr {

class Container;

// The C++ side of the transfer screens: routes the send side's page requests
// to the navigator and makes `ProgressPageModel` and the `Outbox` singleton
// reachable from QML (import Qinghedu.State).
void registerTransferScreens(Container &container);

} // namespace kvr
