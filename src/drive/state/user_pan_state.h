#pragma once

#include "model/drive/user_pan_info.h"
#include "drive/webdav/webdav_client.h"

#include <QVariant>

#include <optional>

namespace kvr {

// One drive of the account's list: the cloud's record, its connection status
// (0 new, 1 no password, 2 no server address, 3 checking, 4 failed, 5 online)
// and, once unlocked, its password (memory only; never printed or shown).
struct UserPanState {
    UserPanInfo data;
    int status = 0;
    std::optional<QString> password;

    bool operator==(const UserPanState &) const = default;

    // The drive's own server address, else its catalogue entry's.
    std::optional<QString> serverUrl() const;
    // A new client of the drive; none without a server address or password.
    std::optional<WebDavClient> getClient() const;
};

// The form QML reads: the drive, its status and whether it is unlocked.
QVariant toQmlValue(const UserPanState &state);

} // namespace kvr
