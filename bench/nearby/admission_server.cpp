// The application's LAN server alone, for bench_nearby_admission: started
// as the program starts it (ServerNotifier, plain HTTP, any port), in an
// isolated home. Prints "ready port=P tid=T" (T: the network thread's id)
// and serves until its standard input closes.

#include "core/identity/device_info.h"
#include "core/settings/persistence_service.h"
#include "nearby/http/detail/network_io.h"
#include "nearby/server/server_notifier.h"
#include "support/test_env.h"

#include <boost/asio/post.hpp>

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <thread>

#include <unistd.h>

using namespace kvr;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    test::IsolatedHome home;
    auto service = PersistenceService::initialize();
    Container container(
        {overrideWith(persistenceProvider, service),
         overrideWith(deviceRawInfoProvider,
                      DeviceInfoResult{QStringLiteral("sp_admit"), DeviceType::desktop, {}, QStringLiteral("bench")})});

    std::atomic<pid_t> networkThread{0};
    boost::asio::post(detail::networkContext(), [&networkThread] { networkThread = ::gettid(); });
    container.read(serverProvider)
        .startServer(QStringLiteral("Bench"), false, 0)
        .then(&app, [&](std::optional<ServerState> state) {
            while (networkThread == 0)
                std::this_thread::yield();
            std::printf("ready port=%d tid=%d\n", state ? state->port : 0, int(networkThread));
            std::fflush(stdout);
            // Until the bench closes the pipe.
            std::thread([&app] {
                std::string line;
                while (std::getline(std::cin, line)) {}
                QMetaObject::invokeMethod(
                    &app, [&app] { app.quit(); }, Qt::QueuedConnection);
            }).detach();
        });
    return app.exec();
}
