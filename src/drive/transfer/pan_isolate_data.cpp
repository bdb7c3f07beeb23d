/*
 * Bundles a drive's record and one file entry into a worker's task, and formats a task as text.
 */
#include "drive/transfer/pan_isolate_data.h"

#include "drive/webdav/webdav_client.h"

namespace kvr {

PanIsolateData PanIsolateData::fromPanData(const UserPanInfo &info, const QString &serverUrl, const QString &password,
                                           const PanLocalEntity &entity, bool isUpload)
{
    // The values follow the order of the fields; tempPath stays empty and has to be set
    // afterwards.
    return {info.uuid,
            serverUrl,
            info.account,
            password,
            entity,
            isUpload,
            WebDavClient::isBasicAuth(serverUrl, info.account),
            {}};
}

QString PanIsolateData::describe() const
{
    // One arg() call fills all places in a single pass, so a %20 in the address is not taken for a
    // placeholder.
    return QStringLiteral(
               "PanIsolateData(key: %1, serverUrl: %2, account: %3, isUpload: %4, isBasicAuth: %5, entity: %6)")
        .arg(key, serverUrl, account, isUpload ? "true" : "false", isBasicAuth ? "true" : "false", toString(entity));
}

} // namespace kvr
