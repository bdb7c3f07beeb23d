#pragma once

#include "core/state/container.h"

namespace kvr {

// The account's other devices (the roster), by device id. Empty until the
// roster is fetched from the cloud with a verified fingerprint per device.
class CloudDevicesNotifier : public Notifier<QStringList> {
    Q_OBJECT
public:
    // True when signed in and the roster holds a device with this id.
    bool isMyDevice(const std::optional<QString> &did) const;

protected:
    QStringList build() override { return {}; }
};

inline const NotifierProvider<CloudDevicesNotifier> cloudDeviceProvider{"cloudDeviceProvider"};

} // namespace kvr
