/*
 * Sends one POST to the show route on the loopback address, with port, scheme and token taken from
 * the settings service, and blocks until it has ended. A failed reply reaches the caller as an
 * exception.
 */
#include "core/startup/single_instance.h"

#include "core/settings/persistence_service.h"
#include "nearby/api_route.h"
#include "nearby/http/http_client_set.h"

#include <QEventLoop>
#include <QFutureWatcher>

#include <chrono>

namespace kvr {

void askRunningInstanceToShow(const PersistenceService &service)
{
    using namespace std::chrono_literals;
    const auto client = createLanHttpClient(100ms, service.getSecurityContext());
    const QString url = targetDirect(ApiRoute::show, QStringLiteral("127.0.0.1"), service.getPort(), service.isHttps(),
                                     QStringLiteral("2.0"), {{QStringLiteral("token"), service.getShowToken()}});
    QFuture<HttpResponse> reply = client->postEmpty(url);
    // Nothing else runs yet: wait here for the answer or the time-out.
    QFutureWatcher<HttpResponse> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(reply);
    // A reply that has already ended skips the loop; one that ends after this test still quits it,
    // because the watcher reports through the event loop.
    if (!reply.isFinished())
        loop.exec();
    reply.result(); // rethrows the failure
}

} // namespace kvr
