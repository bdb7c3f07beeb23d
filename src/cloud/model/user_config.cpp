/*
 * Reads the account settings, filling gaps with the struct's own defaults before the record is
 * parsed.
 */
#include "cloud/model/user_config.h"

namespace kvr {

UserConfig UserConfig::fromMap(const QJsonObject &object)
{
    QJsonObject filled = object;
    const UserConfig defaults;
    const auto fill = [&filled](const char *key, const QJsonValue &value) {
        const QJsonValue v = filled.value(QLatin1String(key));
        // An explicit null counts as missing: {"enableAutoDownload": null} reads as false. Present
        // values, 0 included, are kept.
        if (v.isNull() || v.isUndefined())
            filled.insert(QLatin1String(key), value);
    };
    fill("enableAutoDownload", defaults.enableAutoDownload);
    fill("maxWifiAutoDownloadSize", defaults.maxWifiAutoDownloadSize);
    fill("maxOtherNetAutoDownloadSize", defaults.maxOtherNetAutoDownloadSize);
    return fromJson<UserConfig>(filled);
}

} // namespace kvr
