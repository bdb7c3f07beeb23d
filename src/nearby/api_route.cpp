/*
 * Builds the URLs that peers are called on. pathsOf holds the one table of paths, and both
 * targetRaw and targetDirect draw on it through the two path functions. targetRaw is fixed to the
 * v2 path, while targetDirect picks the path by the peer's version and appends what encodeQuery
 * returns.
 */
#include "nearby/api_route.h"

#include <QUrl>

namespace kvr {

namespace {

struct Paths {
    const char *v1;
    const char *v2;
};

Paths pathsOf(ApiRoute route)
{
    switch (route) {
    case ApiRoute::info: return {"/api/corvane/v1/info", "/api/corvane/v2/info"};
    case ApiRoute::register_: return {"/api/corvane/v1/register", "/api/corvane/v2/register"};
    // The two versions name this route and the next one differently, so a v1 path can't be derived
    // by swapping the version number.
    case ApiRoute::prepareUpload: return {"/api/corvane/v1/send-request", "/api/corvane/v2/prepare-upload"};
    case ApiRoute::upload: return {"/api/corvane/v1/send", "/api/corvane/v2/upload"};
    case ApiRoute::cancel: return {"/api/corvane/v1/cancel", "/api/corvane/v2/cancel"};
    case ApiRoute::show: return {"/api/corvane/v1/show", "/api/corvane/v2/show"};
    case ApiRoute::directMessage: return {"/api/corvane/v1/direct-message", "/api/corvane/v2/direct-message"};
    case ApiRoute::syncClipboard: return {"/api/corvane/v1/sync-clipboard", "/api/corvane/v2/sync-clipboard"};
    case ApiRoute::connect: return {"/api/corvane/v1/connect", "/api/corvane/v2/connect"};
    case ApiRoute::isConnect: return {"/api/corvane/v1/is-connect", "/api/corvane/v2/is-connect"};
    case ApiRoute::requestClipboardSetting:
        return {"/api/corvane/v1/request-clipboard-setting", "/api/corvane/v2/request-clipboard-setting"};
    }
    // Reached only by a value outside the enum's names; the path functions then return an empty
    // string.
    return {"", ""};
}

QString origin(const QString &address, qint64 port, bool https)
{
    return (https ? QStringLiteral("https://") : QStringLiteral("http://")) + address + QLatin1Char(':') +
        QString::number(port);
}

} // namespace

QString apiRouteV1Path(ApiRoute route) { return QLatin1String(pathsOf(route).v1); }
QString apiRouteV2Path(ApiRoute route) { return QLatin1String(pathsOf(route).v2); }

QString targetRaw(ApiRoute route, const QString &address, qint64 port, bool https)
{
    return origin(address, port, https) + apiRouteV2Path(route);
}

QString encodeQuery(const QueryList &query)
{
    QStringList parts;
    // Key and value are encoded before they are joined, so a '&' or '=' inside them can't split an
    // entry: key a with value 1&2 becomes a=1%262.
    for (const auto &[key, value] : query)
        parts << QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                QString::fromLatin1(QUrl::toPercentEncoding(value));
    return parts.join(QLatin1Char('&'));
}

QString targetDirect(ApiRoute route, const QString &address, qint64 port, bool https, const QString &version,
                     const QueryList &query)
{
    // Only the exact text "1.0" selects v1; "1" or an empty version gets v2. prepareUpload thus
    // ends in /api/corvane/v1/send-request for "1.0" and in /api/corvane/v2/prepare-upload
    // otherwise.
    QString url = origin(address, port, https) +
        (version == QLatin1String("1.0") ? apiRouteV1Path(route) : apiRouteV2Path(route));
    if (!query.isEmpty())
        url += QLatin1Char('?') + encodeQuery(query);
    return url;
}

} // namespace kvr
