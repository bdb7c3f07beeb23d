#pragma once

#include <QString>

#include <optional>

namespace kvr {

// The asset path of a peer's picture, chosen by its model and its device type
// name ("mobile", "desktop", ...). Empty when the generic unknown-device icon
// should be shown.
QString getDeviceIcon(const std::optional<QString> &deviceModel, const QString &deviceType);

} // namespace kvr
