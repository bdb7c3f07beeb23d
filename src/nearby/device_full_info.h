#pragma once

#include "core/state/container.h"
#include "core/state/typed_state.h"
#include "model/nearby/device.h"

namespace kvr {

// This device's own Device record, rebuilt when the network state, the
// server state or the device information change. The alias and the TLS
// identity are read at each rebuild. QML: the singleton `ThisDevice`.
class DeviceFullInfoNotifier : public KVR_TYPED_NOTIFIER(Device) {
    Q_OBJECT
    Q_PROPERTY(kvr::Device state READ state NOTIFY stateChanged)
protected:
    Device build() override;
};

inline const NotifierProvider<DeviceFullInfoNotifier> deviceFullInfoProvider{"deviceFullInfoProvider"};

} // namespace kvr
