/*
 * Finds a drive's server address, makes WebDAV clients for it and turns the drive into a map for
 * QML.
 */
#include "drive/state/user_pan_state.h"

namespace kvr {

std::optional<QString> UserPanState::serverUrl() const
{
    // An address that is set but empty counts as missing, so the catalogue entry's is tried next.
    if (data.serverUrl && !data.serverUrl->isEmpty())
        return data.serverUrl;
    if (data.panInfo.serverUrl && !data.panInfo.serverUrl->isEmpty())
        return data.panInfo.serverUrl;
    return std::nullopt;
}

std::optional<WebDavClient> UserPanState::getClient() const
{
    const auto url = serverUrl();
    // A password that is set but empty still counts as one.
    if (!url || !password)
        return std::nullopt;
    return WebDavClient(data.uuid, *url, data.account, *password);
}

QVariant toQmlValue(const UserPanState &state)
{
    return QVariantMap{{QStringLiteral("data"), toJson(state.data).toVariantMap()},
                       {QStringLiteral("status"), state.status},
                       {QStringLiteral("unlocked"), state.unlocked()},
                       {QStringLiteral("serverUrl"), state.serverUrlText()}};
}

} // namespace kvr
