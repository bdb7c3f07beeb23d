#pragma once

#include "model/record/record.h"

#include <optional>

namespace kvr {

// An entry of the cloud's catalogue of drive kinds.
struct PanInfo {
    qint64 id = 0;
    QString name;
    QString logoUrl;
    std::optional<QString> serverUrl;

    bool operator==(const PanInfo &) const = default;
};
KVR_RECORD(PanInfo, (id, name, logoUrl, serverUrl))

// A WebDAV drive of the account. `uuid` is the drive's key on this device.
// The stored (encrypted) drive password is not part of this record.
struct UserPanInfo {
    qint64 id = 0;
    std::optional<QString> customName;
    std::optional<QString> serverUrl;
    QString uuid;
    QString account;
    PanInfo panInfo;

    bool operator==(const UserPanInfo &) const = default;
};
KVR_RECORD(UserPanInfo, (id, customName, serverUrl, uuid, account, panInfo))

} // namespace kvr
