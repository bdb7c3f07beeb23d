#pragma once

#include "core/state/container.h"
#include "model/nearby/device.h"
#include "nearby/discovery/device_claims.h"

#include <QFuture>
#include <QHash>

namespace kvr {

// The certificates that the signed-in account's own devices proved on the
// local network: the state maps a did to the fingerprint pinned for it. The
// cloud is told no certificate of this build's devices and a did is public
// (every announcement carries it), so a device of the account is known by
// the certificate it proved first, kept for the account in the settings
// store: across sign-out and restart, read when first asked (before the LAN
// server answers anyone), never displaced by what strangers register.
//
// A record proves its certificate only where it serves: its server, reached
// by this device over HTTPS at the record's address and port and pinned to
// the record's certificate, answers `info` as that did with that certificate
// (DeviceClaims' bounded call-back). Nothing else makes a pin: not a
// datagram, a request over plain HTTP, silence, nor the certificate a client
// presents on a connection (any client can present a self-signed one without
// serving anything). Nor does it where this device knows the did under
// another certificate too (NearbyDevicesNotifier::claimantsOf: the list, the
// history, what was heard this session): then neither is the account's
// device, no record is forgotten, and the person is told (OwnDeviceConflicts)
// and chooses which is theirs, which pins that one. A pin is never replaced
// by what the network says: a record of the did under another certificate
// is a stranger's. The person may forget a pin (a device that made itself a
// new certificate): what this device knew of the did under it goes with it,
// and the device is proven anew.
class OwnDevicePins : public Notifier<QHash<QString, QString>> {
    Q_OBJECT
public:
    // The certificate pinned for the did in the signed-in account.
    std::optional<QString> pinFor(const QString &did) const;
    // The record's certificate is the one pinned for its did.
    bool pinned(const Device &record) const;
    // Whether the record may make a pin: signed in, the roster lists its did
    // without a certificate, none is pinned for it yet, it names one over
    // HTTPS, and this device knows the did under no other certificate.
    bool mayProve(const Device &record) const;
    // Asks the record's server to prove it (a call-back of `channel`'s
    // allowance) and pins its certificate when it does. Completes on the main
    // thread with whether the record's certificate is the one pinned for its
    // did by then.
    QFuture<bool> prove(const Device &record, DeviceClaims::Channel channel);

    // The person's choice among the certificates that claim the account's
    // device (OwnDeviceConflicts): pins the claimant's, when signed in, the
    // roster lists the did and none is pinned; what this device knew of the
    // did under other certificates is forgotten (those are strangers), and
    // the claimant, when the list holds no record of it, is asked to prove
    // where it serves. Answers whether it pinned.
    bool choose(const Device &claimant);
    // The person forgets the account's pin of the did and, with it, what this
    // device knew of the did under that certificate; the device is then
    // proven anew. Answers whether there was a pin.
    bool forget(const QString &did);

protected:
    QHash<QString, QString> build() override;

private:
    // The account's devices that the nearby devices hold and that may make
    // a pin are asked to prove it (when the roster changes: a sign-in).
    void proveListed();
    // Stores the pin for the signed-in account; false when that failed.
    bool store(const QString &did, const QString &fingerprint);
    bool m_watchingRoster = false;
};

inline const NotifierProvider<OwnDevicePins> ownDevicePinsProvider{"ownDevicePinsProvider"};

} // namespace kvr
