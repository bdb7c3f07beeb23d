#pragma once

#include "core/state/container.h"
#include "model/nearby/device.h"

#include <QHash>

namespace kvr {

// The account's devices that more than one certificate claims, as the person
// is to be told of them: signed in, the roster lists the did without a
// certificate, none is pinned for it, and this device knows the did under
// two or more certificates (NearbyDevicesNotifier::claimantsOf: the records
// it lists or stores, and those heard this session). The state maps such a
// did to its claimants, one record per certificate. Neither is the
// account's device and no record of it is forgotten until the person chooses
// one (OwnDevicePins::choose), as with a host key that changed.
class OwnDeviceConflicts : public Notifier<QHash<QString, QList<Device>>> {
    Q_OBJECT
public:
    QList<Device> claimantsOf(const QString &did) const { return state().value(did); }

protected:
    QHash<QString, QList<Device>> build() override;

private:
    bool m_watchingClaimants = false;
};

inline const NotifierProvider<OwnDeviceConflicts> ownDeviceConflictsProvider{"ownDeviceConflictsProvider"};

// The first characters of a certificate's fingerprint, as the person reads
// them beside an address.
QString fingerprintStart(const QString &fingerprint);

// Where a claimant serves: its address and port.
QString claimantAddress(const Device &claimant);

} // namespace kvr
