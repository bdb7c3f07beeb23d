#pragma once

namespace kvr {

class Container;

// The web-send page's QML types.
void registerWebSendQmlTypes(Container &container);

} // namespace kvr
