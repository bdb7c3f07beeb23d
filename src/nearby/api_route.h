#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace kvr {

// The routes of the peer protocol. Current peers serve the v2 paths; a peer
// whose version is "1.0" is addressed on the v1 paths.
enum class ApiRoute {
    info,
    register_,
    prepareUpload,
    upload,
    cancel,
    show,
    directMessage,
    syncClipboard,
    connect,
    isConnect,
    requestClipboardSetting,
};

// The largest body a server takes on the direct-message and sync-clipboard
// routes. A sender refuses a larger text or clipboard content before sending
// it; nothing is ever cut short.
inline constexpr qint64 messageBodyLimit = 1024 * 1024;

// Query entries in the order they are written.
using QueryList = QList<QPair<QString, QString>>;

QString apiRouteV1Path(ApiRoute route);
QString apiRouteV2Path(ApiRoute route);

// scheme://address:port + v2 path, never a query.
QString targetRaw(ApiRoute route, const QString &address, qint64 port, bool https);

// scheme://address:port + the v1 path when version is "1.0", else the v2
// path; then "?" and key=value pairs joined by "&" in the given order, both
// percent-encoded.
QString targetDirect(ApiRoute route, const QString &address, qint64 port, bool https, const QString &version,
                     const QueryList &query = {});

// The percent-encoded query text ("a=1&b=2"), empty for no entries.
QString encodeQuery(const QueryList &query);

} // namespace kvr
