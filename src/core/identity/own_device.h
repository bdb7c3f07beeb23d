#pragma once

#include "core/state/container.h"
#include "model/nearby/device.h"

namespace kvr {

// This device as it presents itself wherever no network address matters (the
// cloud's device registration, the roster's own entry): id, alias, model,
// type, certificate fingerprint and the scheme the settings choose. The
// addresses and the running server's state are added by the nearby layer's
// full record.
class OwnDeviceNotifier : public Notifier<Device> {
    Q_OBJECT
protected:
    Device build() override;
};

inline const NotifierProvider<OwnDeviceNotifier> ownDeviceProvider{"ownDeviceProvider"};

} // namespace kvr
