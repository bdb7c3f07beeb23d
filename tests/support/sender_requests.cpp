#include "support/sender_requests.h"

#include "core/state/container.h"
#include "nearby/http/http_client_set.h"
#include "nearby/http/http_error.h"

#include <QCoreApplication>

namespace kvr::test {

QString localRouteUrl(int port, ApiRoute route, const QString &query)
{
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
    return client->send(r).then(qApp, [](QFuture<HttpResponse> f) {
        try {
            const HttpResponse response = f.result();
            return Reply{response.status, response.body};
        } catch (const HttpError &e) {
            return Reply{e.status(), e.body()};
        }
    });
}

} // namespace kvr::test
