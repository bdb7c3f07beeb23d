/*
 * Gives QML the icon URL and visual id of a device, returning an empty URL when no icon is
 * bundled.
 */
#include "home/connections/device_views.h"

#include "core/util/device_icon.h"
#include "model/nearby/device.h"

#include <QFile>

namespace kvr {

QString DeviceViews::iconUrl(const std::optional<QString> &deviceModel, const QString &deviceType)
{
    const QString path = getDeviceIcon(deviceModel, deviceType);
    // QFile needs the ":/" form of a resource path, while QML loads the same file through "qrc:/".
    if (path.isEmpty() || !QFile::exists(QStringLiteral(":/") + path))
        return {};
    return QStringLiteral("qrc:/") + path;
}

QString DeviceViews::iconUrl(const QVariant &deviceModel, const QString &deviceType) const
{
    // A null or undefined model from QML becomes nullopt, not an empty string.
    return iconUrl(deviceModel.isNull() || !deviceModel.isValid() ? std::nullopt
                                                                  : std::optional<QString>(deviceModel.toString()),
                   deviceType);
}

QString DeviceViews::visualId(const QString &ip) const { return kvr::visualId(ip); }

} // namespace kvr
