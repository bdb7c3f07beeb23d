#pragma once

#include "model/nearby/device.h"

#include <QString>

namespace kvr {

class Container;

// What a question asked under a known device's id (a clipboard permission
// request, an offer of files) tells the user of where it comes from, when
// that is not where the device was last proven: the asking address and the
// device's address, in one sentence. Empty when the asking address is where
// the device is known (or proven), or the id names no known device.
QString unprovenOriginNotice(Container &container, const QString &did, const QString &address);

// Where a message that names a known device as its sender comes from, when
// nothing proves it to be that device's: the asking address. One of the
// account's devices whose roster entry names a certificate is proven by that
// certificate presented on the connection alone, whatever the nearby list
// holds of it. Otherwise empty when the connection presented the
// certificate the device was last proven by, or
// came from one of its addresses while its record stands proven (a device
// serving plain HTTP is told by its address alone), or when the id names no
// device this one knows. A record that moved without proof, or that no longer
// presents the certificate it was known by (its own switch to plain HTTP), is
// no proof, wherever it serves.
QString unprovenSenderAddress(Container &container, const QString &did, const QString &address,
                              const QString &presentedFingerprint);

// How a message of such a sender is marked wherever it is shown: not
// verified, and the address it came from.
QString unprovenSenderMark(const QString &address);

// How a text or file this device sent to a record that nothing proved is
// marked wherever it is shown: not verified, and the address it went to.
QString unprovenRecipientMark(const QString &address);

// Where a text or file sent to this record goes when nothing proves the
// record to be the device it names: its address. One of the account's
// devices whose roster entry names a certificate is proven only where it
// proved that certificate (isOwnDeviceRecord); another device only while its
// record stands proven (unprovenAddressOf). Empty when the record is proven,
// or names no did.
QString unprovenDestination(Container &container, const Device &peer);

// Where the nearby list holds the device of this id now, when nothing proves
// that record to be the device's (it moved without proof, or no longer
// presents the certificate it was known by): what is sent to the device goes
// there. Empty when the record stands proven, when the device still proves
// itself there by its certificate on its own connections (its switch to
// plain HTTP where it was proven: NearbyDevicesNotifier::provesItselfWhereListed),
// or when the id names no known device.
QString unprovenAddressOf(Container &container, const QString &did);

// What the conversation with the device of this id says while nothing proves
// the record the list holds (unprovenAddressOf): that it is not verified at
// its address, that a reply goes there, and what would verify it again (its
// 加密 switched on, or, for a device last proven over plain HTTP elsewhere,
// its return there). Empty while the record stands proven.
QString unprovenPeerNote(Container &container, const QString &did);

} // namespace kvr
