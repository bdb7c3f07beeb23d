// Requests per second of the LAN server's info route over keep-alive HTTP on
// loopback, with one and with four client threads. Run it inside
// `unshare -n sh -c 'ip link set lo up; ./bench_nearby_info'`.

#include "core/identity/device_info.h"
#include "core/settings/persistence_service.h"
#include "nearby/http/http_client_set.h"
#include "nearby/server/server_notifier.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace kvr;

// Starts the server inside this process and, once it is up, measures it from a separate thread
// while the main thread stays in the event loop. Each pass starts its client threads, joins them
// and prints one rate, first for one thread and then for four. The last step asks the main thread
// to quit, which ends app.exec().
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    test::IsolatedHome home;
    auto service = PersistenceService::initialize();
    Container container(
        {overrideWith(persistenceProvider, service),
         overrideWith(deviceRawInfoProvider,
                      DeviceInfoResult{QStringLiteral("sp_bench"), DeviceType::desktop, {}, QStringLiteral("bench")})});
    const int perThread = 20000;

    container.read(serverProvider)
        .startServer(QStringLiteral("Bench"), false, 0)
        .then(&app, [&](std::optional<ServerState> state) {
            // The port comes from the state the server reports, not from a fixed number.
            const QString url = QStringLiteral("http://127.0.0.1:%1/api/corvane/v2/info").arg(state->port);
            auto client = container.read(httpClientsProvider).state().scanClient;
            // sendAndWait blocks, so the load runs off the main thread, which stays free for
            // events. The thread outlives this handler and therefore holds its own copies of
            // client, url and perThread.
            std::thread([&app, client, url, perThread] {
                for (int threads : {1, 4}) {
                    std::atomic<int> failures{0};
                    QElapsedTimer timer;
                    timer.start();
                    std::vector<std::thread> workers;
                    for (int t = 0; t < threads; ++t) {
                        // The workers capture by reference; this holds because they are joined
                        // before failures and the other locals go out of scope.
                        workers.emplace_back([&] {
                            HttpRequest r;
                            r.url = url;
                            for (int i = 0; i < perThread; ++i) {
                                try {
                                    client->sendAndWait(r);
                                } catch (const std::exception &) {
                                    ++failures;
                                }
                            }
                        });
                    }
                    for (auto &w : workers)
                        w.join();
                    // Thread start-up is part of the time. Failed requests stay in the total: 4
                    // threads make 80000 requests, and 10 s would print 8000 requests/s whatever
                    // the failure count.
                    const double seconds = timer.nsecsElapsed() / 1e9;
                    std::printf("info over keep-alive, %d client thread(s): %d requests in %.2f s = %.0f requests/s "
                                "(%d failed)\n",
                                threads, threads * perThread, seconds, threads * perThread / seconds, failures.load());
                    std::fflush(stdout);
                }
                // Queued, so quit runs in the application's own thread.
                QMetaObject::invokeMethod(
                    &app, [&app] { app.quit(); }, Qt::QueuedConnection);
            }).detach();
        });
    return app.exec();
}
