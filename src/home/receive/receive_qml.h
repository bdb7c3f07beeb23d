#pragma once

namespace kvr {

class Container;

// The receive screens' QML singleton `ReceiveActions` (import Qinghedu.State)
// and their navigation; called once at start-up with the container.
void registerReceiveQmlTypes(Container &container);

} // namespace kvr
