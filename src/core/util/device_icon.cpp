/*
 * Tests the model name against known platforms in a fixed order, where the first match wins; the
 * device type is consulted only when no name matched.
 */
#include "core/util/device_icon.h"

namespace kvr {

QString getDeviceIcon(const std::optional<QString> &deviceModel, const QString &deviceType)
{
    // Without a model the answer is empty even for a "mobile" device type.
    if (!deviceModel)
        return {};
    const QString &model = *deviceModel;
    if (model == QLatin1String("Windows"))
        return QStringLiteral("assets/img/windows.svg");
    if (model == QLatin1String("Linux"))
        return QStringLiteral("assets/img/linux.svg");
    if (model == QLatin1String("macOS"))
        return QStringLiteral("assets/img/mac.svg");
    // "iPhone" does not contain "ios" and needs its own test; the second test ignores case, so
    // "iOS 17" matches too.
    if (model == QLatin1String("iPhone") || model.toLower().contains(QLatin1String("ios")))
        return QStringLiteral("assets/img/ios.svg");
    if (model == QLatin1String("ohos"))
        return QStringLiteral("assets/img/ohos.svg");
    if (deviceType == QLatin1String("mobile"))
        return QStringLiteral("assets/img/android.svg");
    return {};
}

} // namespace kvr
