#pragma once

#include "core/state/container.h"
#include "model/nearby/device.h"

#include <optional>

namespace kvr {

// Own-device trust: one rule for everything that trusts one of the account's
// devices more than a stranger (an offer taken at once, a send to "my
// device" over the local network, a copy into the account's cloud history,
// an own-device row). A device of the account is known by its certificate,
// never by its did alone (every announcement and `info` answer carries it):
// the roster must list the did, and the certificate must be the one its
// roster entry carries or, as this build tells the cloud none, the one the
// account pinned for the did (OwnDevicePins). A record of an own did under
// another certificate, or over plain HTTP, is a stranger's.

// Two fingerprints name one certificate: the first is not blank and equals
// the second, case and surrounding blanks aside.
bool sameCertificate(const QString &known, const QString &other);

// The certificate that proves the account's device with that did: signed
// in, the roster lists the did, and its entry carries a fingerprint or the
// account pinned one. None otherwise.
std::optional<QString> ownDeviceCertificate(Container &c, const std::optional<QString> &did);

// Whether a peer on a connection to this device is one of the account's
// devices: the certificate it presented there (`presentedFingerprint`,
// empty over plain HTTP) is its did's own-device certificate.
bool isOwnDevicePeer(Container &c, const Device &peer, const QString &presentedFingerprint);

// Whether a record is one of the account's devices where this device
// reaches it: over HTTPS, under its did's own-device certificate (which a
// send pins, so the send reaches that device or fails).
bool isOwnDeviceRecord(Container &c, const Device &record);

// The peer as a send must reach it: held to its did's own-device
// certificate when it has one, else as given.
Device pinnedToOwnCertificate(Container &c, const Device &peer);

// The local-network record by which this device reaches one of the
// account's devices: the nearby record of the did, when it is an own-device
// record (isOwnDeviceRecord). None otherwise: then no send to "my device"
// goes over the local network.
std::optional<Device> ownDeviceOnLan(Container &c, const QString &did);

// How the own-device rows show one of the account's devices: its
// local-network record (ownDeviceOnLan), else its roster entry. None when
// the roster does not list the did.
std::optional<Device> getCorvaneDevice(Container &c, const QString &did);

// Whether the device is the one an own-device row shows for its did
// (getCorvaneDevice), whatever its online state, or showed while the device
// was proven since: its record proven by its certificate, or its roster
// entry (wherever the list says it serves). A record of the did under another
// certificate is neither.
bool isOwnDeviceShown(Container &c, const Device &device);

} // namespace kvr
