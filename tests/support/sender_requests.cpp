/*
 * Sends POSTs to a LAN server on loopback and turns whatever comes back into a Reply. postAsSender
 * picks the session client out of the container and hands over to postWith, which unpacks the
 * client's future. postFromAddress bypasses that client and writes HTTP/1.1 on a bare socket, so
 * that it can bind the source address before connecting.
 */
#include "support/sender_requests.h"

#include "core/state/container.h"
#include "nearby/http/http_client_set.h"
#include "nearby/http/http_error.h"

#include "support/wait.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

namespace kvr::test {

QString localRouteUrl(int port, ApiRoute route, const QString &query)
{
    // The two-argument arg() fills both places in one pass, so a "%3" inside the path is not taken
    // for a place marker.
    return QStringLiteral("http://127.0.0.1:%1%2%3")
        .arg(port)
        .arg(apiRouteV2Path(route), query.isEmpty() ? QString() : QStringLiteral("?") + query);
}

QFuture<Reply> postAsSender(Container &container, const QString &url, const QByteArray &body)
{
    return postWith(container.read(httpClientsProvider).state().sessionClient, url, body);
}

QFuture<Reply> postWith(const std::shared_ptr<LanHttpClient> &client, const QString &url, const QByteArray &body)
{
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.body = body;
    r.headers = {{"content-type", "application/json"}};
    // The continuation takes the future, not its value: result() then rethrows inside the try,
    // where an HttpError becomes a Reply. With qApp as context it runs on the main thread, so the
    // event loop must turn.
    return client->send(r).then(qApp, [](QFuture<HttpResponse> f) {
        try {
            const HttpResponse response = f.result();
            return Reply{response.status, response.body};
        } catch (const HttpError &e) {
            return Reply{e.status(), e.body()};
        }
    });
}

Reply postFromAddress(const QString &source, const QString &url, const QByteArray &body)
{
    const QUrl u(url);
    QTcpSocket socket;
    if (!socket.bind(QHostAddress(source)))
        return {};
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(u.port()));
    if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return {};
    const QByteArray query = u.hasQuery() ? "?" + u.query(QUrl::FullyEncoded).toUtf8() : QByteArray();
    socket.write("POST " + u.path(QUrl::FullyEncoded).toUtf8() + query +
                 " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) +
                 "\r\n\r\n" + body);
    QByteArray raw;
    waitUntil([&] {
        raw += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    raw += socket.readAll();
    const qsizetype split = raw.indexOf("\r\n\r\n");
    // In "HTTP/1.1 200 OK" the status starts at byte 9, giving 200; with no answer the slice is
    // empty and converts to 0.
    return {raw.mid(9, 3).toInt(), split < 0 ? QByteArray() : raw.mid(split + 4)};
}

} // namespace kvr::test
