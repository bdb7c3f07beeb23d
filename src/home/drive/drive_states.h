#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The states of a drive that its screens read, each an enumeration QML reads
// by name (import Qinghedu: `DriveStatus.Online`). The values are the numbers
// the drive state keeps.
namespace kvr {

// How the connection of a drive of the list stands: never checked, no
// password or no server address set, being checked, failing, or online.
namespace DriveStatus {
Q_NAMESPACE
QML_ELEMENT
enum Value { Unknown = 0, NoPassword = 1, NoServer = 2, Checking = 3, Offline = 4, Online = 5 };
Q_ENUM_NS(Value)
} // namespace DriveStatus

// The loading line of a drive's folder: idle (or another drive's), a listing
// being loaded, or the last listing failed.
namespace DriveLoading {
Q_NAMESPACE
QML_ELEMENT
enum Value { Failed = -1, Idle = 0, Loading = 1 };
Q_ENUM_NS(Value)
} // namespace DriveLoading

} // namespace kvr
