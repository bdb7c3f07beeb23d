#pragma once

#include "model/record/record.h"

namespace kvr {

// The certificate one of an account's devices proved on the local network:
// that device is known by it from then on, for that account.
struct OwnDevicePin {
    qint64 userId = 0;
    QString did;
    QString fingerprint;

    bool operator==(const OwnDevicePin &) const = default;
};
KVR_RECORD(OwnDevicePin, (userId, did, fingerprint))

} // namespace kvr
