#include "nearby/single_instance_call.h"

#include "nearby/api_route.h"
#include "nearby/http/http_client_set.h"

namespace kvr {

void callShowOnRunningInstance(int port, bool https, const QString &showToken, const StoredSecurityContext &security)
{
    const auto client = createLanHttpClient(std::chrono::milliseconds(100), security);
    HttpRequest request;
    request.method = "POST";
    request.url = targetRaw(ApiRoute::show, QStringLiteral("127.0.0.1"), port, https) + QLatin1Char('?') +
        encodeQuery({{QStringLiteral("token"), showToken}});
    // The running instance answers at once; one that accepts the connection
    // but never answers must not hold this start-up forever.
    client->sendAndWait(std::move(request), std::chrono::seconds(2));
}

} // namespace kvr
