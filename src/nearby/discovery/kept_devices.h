#pragma once

#include "model/nearby/device.h"

#include <QSet>

namespace kvr {

class Container;

// A device that newcomers never push out of the nearby list or the stored
// device history, however many arrive: the user allowed it to sync the
// clipboard, it is one of the account's own devices where this device
// proved it (isOwnDeviceRecord: a record of an own did under another
// certificate is a stranger's), or the user sent it something (a file or a
// text). Only a device with a did can be kept.
bool isKeptDevice(Container &container, const Device &device);

// The device ids of the devices the user vouched for, whatever their
// history: allowed to sync the clipboard (also while that permission is
// suspended), or one of the account's own.
QSet<QString> vouchedDeviceIds(Container &container);

// Whether the address belongs to a kept device among the nearby ones (to the
// one with that device id, when `did` is given); a record that moved its
// device there without proof does not count.
bool isKeptDeviceAt(Container &container, const QString &address, const QString &did = {});

} // namespace kvr
