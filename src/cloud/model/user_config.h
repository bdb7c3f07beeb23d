#pragma once

#include "core/state/typed_state.h"
#include "model/record/record.h"

#include <optional>

namespace kvr {

// The account's cloud settings (QML: `accountConfig`).
struct UserConfig {
    Q_GADGET
    Q_PROPERTY(QVariant storageAccessConfigId READ storageAccessConfigIdValue CONSTANT)
    Q_PROPERTY(bool enableAutoDownload MEMBER enableAutoDownload CONSTANT)
    Q_PROPERTY(qint64 maxWifiAutoDownloadSize MEMBER maxWifiAutoDownloadSize CONSTANT)
    Q_PROPERTY(qint64 maxOtherNetAutoDownloadSize MEMBER maxOtherNetAutoDownloadSize CONSTANT)
public:
    static constexpr qint64 defaultMaxWifiAutoDownloadSize = 209715200;   // 200 MiB
    static constexpr qint64 defaultMaxOtherNetAutoDownloadSize = 1048576; // 1 MiB

    // The chosen object-storage configuration; none or -1 when none is chosen.
    std::optional<qint64> storageAccessConfigId;
    bool enableAutoDownload = false;
    qint64 maxWifiAutoDownloadSize = defaultMaxWifiAutoDownloadSize;
    qint64 maxOtherNetAutoDownloadSize = defaultMaxOtherNetAutoDownloadSize;

    bool operator==(const UserConfig &) const = default;
    QVariant storageAccessConfigIdValue() const { return qmlOptional(storageAccessConfigId); }

    // The cloud's answer: a missing or null field takes its default.
    static UserConfig fromMap(const QJsonObject &object);
};
KVR_RECORD(UserConfig,
           (storageAccessConfigId, enableAutoDownload, maxWifiAutoDownloadSize, maxOtherNetAutoDownloadSize))

} // namespace kvr
