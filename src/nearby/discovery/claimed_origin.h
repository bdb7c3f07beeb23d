#pragma once

#include <QString>

namespace kvr {

class Container;

// What a question asked under a known device's id (a clipboard permission
// request, an offer of files) tells the user of where it comes from, when
// that is not where the device was last proven: the asking address and the
// device's address, in one sentence. Empty when the asking address is where
// the device is known (or proven), or the id names no known device.
QString unprovenOriginNotice(Container &container, const QString &did, const QString &address);

} // namespace kvr
