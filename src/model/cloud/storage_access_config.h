#pragma once

#include "model/record/record.h"
#include "model/nearby/false_by_default.h"

#include <optional>

namespace kvr {

// One object-storage configuration of the account, as the cloud keeps it.
struct StorageAccessConfig {
    qint64 id = 0;
    QString type; // a FileProvider key
    std::optional<QString> accessKey;
    std::optional<QString> secretKey;
    std::optional<QString> bucketName;
    std::optional<QString> serverUrl;
    std::optional<QString> region;
    FalseByDefault pathStyle;

    bool operator==(const StorageAccessConfig &) const = default;

    // "<provider label>-<bucket name>"; a missing value prints as "null".
    QString title() const;
    // "<server address> | <access key>".
    QString subTitle() const;
};
KVR_RECORD(StorageAccessConfig, (id, type, accessKey, secretKey, bucketName, serverUrl, region, pathStyle))

// The printed form never shows the secret key.
QString toString(const StorageAccessConfig &config);

} // namespace kvr
