#pragma once

#include "core/state/container.h"
#include "model/nearby/device.h"

#include <optional>

namespace kvr {

// Own-device trust: one rule for everything that trusts one of the account's
// devices more than a stranger (an offer taken at once, a send to "my
// device" over the local network, a copy into the account's cloud history,
// an own-device row, a device kept before strangers). The account vouches
// for its devices: each registers with the cloud under its certificate's
// fingerprint, and a device of the account is known on the local network
// only by proving the certificate its roster entry names: presenting it on
// the connection that brings its record, or answering a call-back over
// HTTPS at the record's address under it (NearbyDevicesNotifier). Nothing
// seen first, no did, datagram or silence makes one. A roster entry that
// names no certificate (a device that never told the account one) gets no
// own-device trust: that device is a peer like any other.

// Two fingerprints name one certificate: the first is not blank and equals
// the second, case and surrounding blanks aside.
bool sameCertificate(const QString &known, const QString &other);

// The certificate the account names for its device with that did: signed
// in, the roster lists the did and its entry carries a fingerprint. None
// otherwise.
std::optional<QString> ownDeviceCertificate(Container &c, const std::optional<QString> &did);

// Whether a peer on a connection to this device is one of the account's
// devices: the certificate it presented there (`presentedFingerprint`,
// empty over plain HTTP) is the one the account names for its did.
bool isOwnDevicePeer(Container &c, const Device &peer, const QString &presentedFingerprint);

// Whether a record is one of the account's devices where this device
// reaches it: over HTTPS, under the certificate the account names for its
// did, which the device proved at the record's address and port
// (NearbyDevicesNotifier::provenOwnDevice). A send pins that certificate, so
// it reaches that device or fails.
bool isOwnDeviceRecord(Container &c, const Device &record);

// The peer as a send must reach it: held to the certificate the account
// names for its did when it names one, else as given.
Device pinnedToOwnCertificate(Container &c, const Device &peer);

// The local-network record by which this device reaches one of the
// account's devices: the nearby record of the did, when it is an own-device
// record (isOwnDeviceRecord). None otherwise: then no send to "my device"
// goes over the local network.
std::optional<Device> ownDeviceOnLan(Container &c, const QString &did);

// The record of one of the account's devices that the local network sees
// online under the certificate the account names, where it does not prove
// it (over plain HTTP, or not proven where it serves): where what the person
// sends to the device over the local network by their own choice goes,
// marked as not verified. None when the device is proven there (then
// ownDeviceOnLan), not online there, under another certificate, or not one
// of the account's devices.
std::optional<Device> ownDeviceSeenUnproven(Container &c, const QString &did);

// Whether a record of the local network is what the account's own row for
// its did stands for, proven or not: signed in, the roster lists the did
// with a certificate, and the record is under it. A record under another
// certificate is a stranger's; one of a did the roster names no certificate
// for is a peer like any other (an earlier build that cannot be verified:
// the local network is its only road to this device).
bool standsForOwnDevice(Container &c, const Device &record);

// How the own-device rows show one of the account's devices: its
// local-network record (ownDeviceOnLan), else its roster entry, placed where
// the local network sees the device when it holds a record that stands for
// it (standsForOwnDevice) but does not prove it. None when the roster does
// not list the did.
std::optional<Device> getCorvaneDevice(Container &c, const QString &did);

// Whether the device is the one an own-device row shows for its did
// (getCorvaneDevice), whatever its online state, or showed while the device
// was proven since: its record proven by its certificate, or its roster
// entry (wherever the list says it serves). A record of the did that did not
// prove the account's certificate is neither.
bool isOwnDeviceShown(Container &c, const Device &device);

// Where one of the account's devices stands on the local network, as its
// conversation tells the person.
enum class OwnDeviceStanding {
    notOwn,           // signed out, or the roster does not list the did
    noCertificate,    // the roster names no certificate for it
    proven,           // online there, its record proved the certificate the roster names
    unseen,           // not online on the local network
    plainHttp,        // online there over plain HTTP, where nothing proves it
    otherCertificate, // online there under a certificate the roster does not name
    unproven,         // online there under the roster's certificate, not proven where it serves
};
OwnDeviceStanding ownDeviceStanding(Container &c, const QString &did);

} // namespace kvr
