#pragma once

#include "model/record/record.h"
#include "core/state/container.h"
#include "model/nearby/qr_scan_info.h"

namespace kvr {

// What the device QR dialog shows: the connect payload of this device as
// JSON text, and whether the server that the payload points at runs.
struct DeviceQrState {
    QString payload;
    bool serverRunning = false;

    bool operator==(const DeviceQrState &) const = default;
};
KVR_RECORD(DeviceQrState, (payload, serverRunning))

// Rebuilt whenever this device's record, its addresses or the server change,
// so an open dialog always draws the current code.
class DeviceQrNotifier : public Notifier<DeviceQrState> {
    Q_OBJECT
public:
    // The payload of the current record, addresses and server.
    QRScanInfo scanInfo() const;

protected:
    DeviceQrState build() override;
};

inline const NotifierProvider<DeviceQrNotifier> deviceQrProvider{"deviceQrProvider"};

} // namespace kvr
