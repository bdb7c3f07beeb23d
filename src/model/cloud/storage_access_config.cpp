/*
 * Builds the display lines and the printed form of a storage configuration.
 */
#include "model/cloud/storage_access_config.h"

#include "model/drive/file_provider.h"

namespace kvr {

QString StorageAccessConfig::title() const
{
    // An unknown type takes the standard S3 label, so type "other" with bucket "docs" gives
    // "标准s3-docs".
    return FileProvider::getProvider(type).label + QLatin1Char('-') + toDisplayString(bucketName);
}

QString StorageAccessConfig::subTitle() const
{
    return toDisplayString(serverUrl) + QStringLiteral(" | ") + toDisplayString(accessKey);
}

QString toString(const StorageAccessConfig &c)
{
    // One arg call with several strings fills the places in a single pass, so a "%1" inside a
    // bucket name stays as it is.
    return QStringLiteral("StorageAccessConfig(id: %1, type: %2, accessKey: %3, secretKey: <hidden>, bucketName: %4, "
                          "serverUrl: %5, region: %6, pathStyle: %7)")
        .arg(QString::number(c.id), c.type, toDisplayString(c.accessKey), toDisplayString(c.bucketName),
             toDisplayString(c.serverUrl), toDisplayString(c.region), toDisplayString(c.pathStyle));
}

} // namespace kvr
