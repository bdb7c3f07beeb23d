/*
 * Keeps the server's routes in a list that registration appends to and each request's lookup
 * scans, and holds the helpers that read a query value and build JSON or text answers.
 */
#include "nearby/http/http_router.h"

#include <QJsonDocument>

namespace kvr {

void HttpRouter::get(const QString &path, HttpHandler handler, BodyMode mode)
{
    add("GET", path, std::move(handler), mode);
}

void HttpRouter::post(const QString &path, HttpHandler handler, BodyMode mode)
{
    add("POST", path, std::move(handler), mode);
}

void HttpRouter::add(const QByteArray &method, const QString &path, HttpHandler handler, BodyMode mode)
{
    // The -1 leaves the body limit to the server; the empty gate and early handler let every
    // request through to the handler.
    add(Route{method, path, std::move(handler), mode, -1, {}, {}});
}

void HttpRouter::add(Route route) { m_routes.append(std::move(route)); }

const HttpRouter::Route *HttpRouter::find(const QByteArray &method, const QString &path) const
{
    // The first match wins, so a duplicate registered later is never reached. The returned pointer
    // goes into the list, and a later add may invalidate it.
    for (const auto &route : m_routes) {
        if (route.method == method && route.path == path)
            return &route;
    }
    return nullptr;
}

std::optional<QString> HttpServerRequest::queryValue(const QString &key) const
{
    if (!query.hasQueryItem(key))
        return std::nullopt;
    // A key without a value gives an empty string, not nullopt; "%20" becomes a space, but "+"
    // stays "+".
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

HttpServerResponse HttpServerResponse::json(int status, const QJsonObject &object)
{
    HttpServerResponse r;
    r.status = status;
    r.contentType = "application/json";
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return r;
}

HttpServerResponse HttpServerResponse::refusal(int status, const QString &message)
{
    return json(status, QJsonObject{{QStringLiteral("message"), message}});
}

HttpServerResponse HttpServerResponse::text(int status, const QByteArray &text, const QByteArray &contentType)
{
    HttpServerResponse r;
    r.status = status;
    r.contentType = contentType;
    r.body = text;
    return r;
}

} // namespace kvr
