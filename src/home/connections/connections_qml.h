#pragma once

namespace kvr {

class Container;

// The QML types of the connections screens (module Qinghedu.State): the QR
// code view QrCode and the DeviceViews and ConnectionRows singletons.
void registerConnectionsQmlTypes(Container &container);

} // namespace kvr
