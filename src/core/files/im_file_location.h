#pragma once

#include <QString>

namespace kvr {

// Where a file of a cloud message is on this device: the path unchanged on the desktop.
QString getIMFileLocation(const QString &path);

} // namespace kvr
