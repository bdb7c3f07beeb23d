#pragma once

#include "core/state/container.h"
#include "model/nearby/device.h"

namespace kvr {

// This device's own Device record, rebuilt when the network state, the
// server state or the device information change. The alias and the TLS
// identity are read at each rebuild.
class DeviceFullInfoNotifier : public Notifier<Device> {
    Q_OBJECT
protected:
    Device build() override;
};

inline const NotifierProvider<DeviceFullInfoNotifier> deviceFullInfoProvider{"deviceFullInfoProvider"};

} // namespace kvr
