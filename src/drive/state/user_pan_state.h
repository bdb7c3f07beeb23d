#pragma once

#include "model/drive/user_pan_info.h"
#include "drive/webdav/webdav_client.h"

#include <QVariant>

#include <optional>

namespace kvr {

// One drive of the account's list: the cloud's record, its connection status
// (0 new, 1 no password, 2 no server address, 3 checking, 4 failed, 5 online)
// and, once unlocked, its password (memory only; never printed or shown).
// QML (`userPanState`) reads the record (a `driveRecord`), the status, whether
// the drive is unlocked and its server address ("" for none).
struct UserPanState {
    Q_GADGET
    Q_PROPERTY(kvr::UserPanInfo data MEMBER data CONSTANT)
    Q_PROPERTY(int status MEMBER status CONSTANT)
    Q_PROPERTY(bool unlocked READ unlocked CONSTANT)
    Q_PROPERTY(QString serverUrl READ serverUrlText CONSTANT)
public:
    UserPanInfo data;
    int status = 0;
    std::optional<QString> password;

    bool operator==(const UserPanState &) const = default;

    // The drive's own server address, else its catalogue entry's.
    std::optional<QString> serverUrl() const;
    // A new client of the drive; none without a server address or password.
    std::optional<WebDavClient> getClient() const;

    bool unlocked() const { return password.has_value(); }
    QString serverUrlText() const { return serverUrl().value_or(QString()); }
};

// The generic form (Providers.watch): the drive as its map, its status and
// whether it is unlocked.
QVariant toQmlValue(const UserPanState &state);

} // namespace kvr
