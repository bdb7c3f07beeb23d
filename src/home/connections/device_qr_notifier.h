#pragma once

#include "model/record/record.h"
#include "core/state/container.h"
#include "core/state/typed_state.h"
#include "model/nearby/qr_scan_info.h"

namespace kvr {

// What the device QR dialog shows: the connect payload of this device as
// JSON text, and whether the server that the payload points at runs (QML:
// `deviceQrState`).
struct DeviceQrState {
    Q_GADGET
    Q_PROPERTY(QString payload MEMBER payload CONSTANT)
    Q_PROPERTY(bool serverRunning MEMBER serverRunning CONSTANT)
public:
    QString payload;
    bool serverRunning = false;

    bool operator==(const DeviceQrState &) const = default;
};
KVR_RECORD(DeviceQrState, (payload, serverRunning))

// Rebuilt whenever this device's record, its addresses or the server change,
// so an open dialog always draws the current code. QML: singleton `DeviceQr`.
class DeviceQrNotifier : public KVR_TYPED_NOTIFIER(DeviceQrState) {
    Q_OBJECT
    Q_PROPERTY(kvr::DeviceQrState state READ state NOTIFY stateChanged)
public:
    // The payload of the current record, addresses and server.
    QRScanInfo scanInfo() const;

protected:
    DeviceQrState build() override;
};

inline const NotifierProvider<DeviceQrNotifier> deviceQrProvider{"deviceQrProvider"};

} // namespace kvr
