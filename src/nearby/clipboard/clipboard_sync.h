#pragma once

#include "model/nearby/direct_message_entry.h"

#include <QFuture>
#include <QStringList>

#include <optional>

namespace kvr {

class Container;
struct NearbyDevicesState;

// A change of this device's clipboard: with clipboard sync switched on, the
// clipboard text goes to every nearby peer that this device allows (to every
// peer with a device id when `force`). Shows how many requests were started.
QFuture<void> handleClipboardChangeEvent(Container &c, bool force = false);

// A clipboard content received from a peer goes on the clipboard (without
// being sent back) and into the clipboard history. Fails when its Base64
// does not decode; nothing is set or recorded then. `unprovenFrom`: the
// address of a sender that could not be proven to be the device it names,
// recorded beside its name (unprovenSenderMark).
QFuture<void> handleReceiveClipboardMessage(Container &c, const DirectMessageEntry &entry,
                                            const QString &unprovenFrom = {});

// Puts the text (decoded first when `base64Encoded`) on the clipboard; the
// result of ClipboardNotifier::copy. Throws JsonError on bad Base64.
bool setClipboard(Container &c, const QString &text, bool base64Encoded, bool fromLocal);

// The files the clipboard offers for the outbox: a copied image saved as a
// PNG file in the clipboard cache folder, or the local files a file manager
// copied. None when it offers neither; failures are logged, never thrown.
std::optional<QStringList> getClipboardContentCacheFileList();

// Whether `did` is the device id of a nearby device that `address` belongs
// to: a device id that a peer claims for itself grants nothing otherwise.
bool claimedIdMatchesAddress(const NearbyDevicesState &nearby, const QString &did, const QString &address);

} // namespace kvr
