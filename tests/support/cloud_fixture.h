#pragma once

#include "await_future.h"
#include "fake_cloud.h"
#include "test_env.h"

#include "cloud/account/user_provider.h"
#include "cloud/api/cloud_api_client.h"
#include "cloud/api/kvr_api.h"
#include "core/identity/device_info.h"
#include "core/logging/logger.h"
#include "core/settings/persistence_service.h"
#include "core/state/container.h"

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <memory>

namespace kvr::test {

// Lets the requests still under way (such as those a sign-in starts without
// waiting) finish before a test tears its container down.
inline void drainCloudRequests(Container &container, int timeoutMs = 3000)
{
    // Quiet for a while: one request's answer may start the next a moment
    // later (a sign-in's registration, then its first sync).
    const auto client = container.read(cloudClientProvider);
    QDeadlineTimer deadline(timeoutMs);
    QElapsedTimer quiet;
    quiet.start();
    while (!deadline.hasExpired() && (client->pendingRequests() > 0 || quiet.elapsed() < 150)) {
        if (client->pendingRequests() > 0)
            quiet.restart();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QCoreApplication::processEvents();
}

// An isolated home, a fake cloud with one user, and a container whose cloud
// client talks to it. Signs in on request; collects the log lines.
struct CloudFixture {
    static inline const QString mobile = QStringLiteral("13800000001");
    static inline const QString password = QStringLiteral("pw-1");
    static inline const QString deviceId = QStringLiteral("sp_0123456789abcdef0123456789abcdef");

    std::unique_ptr<IsolatedHome> home;
    std::unique_ptr<FakeCloud> cloud;
    std::unique_ptr<Container> container;
    qint64 userId = 0;
    QStringList logLines;
    int listener = -1;

    explicit CloudFixture(std::vector<Container::Override> extraOverrides = {})
    {
        using namespace std::chrono_literals;
        PersistenceService::resetForTests();
        home = std::make_unique<IsolatedHome>();
        CloudApiConfig config = buildCloudApiConfig();
        config.inactivityTimeout = 400ms;
        cloud = std::make_unique<FakeCloud>(config);
        userId = cloud->addUser(mobile, password, Account{QStringLiteral("小青"), QString(), mobile, 0});
        std::vector<Container::Override> overrides{
            overrideWith(persistenceProvider, PersistenceService::initialize()),
            overrideWith(
                deviceRawInfoProvider,
                DeviceInfoResult{deviceId, DeviceType::desktop, QStringLiteral("Linux"), QStringLiteral("my-pc")}),
            overrideWith(cloudApiConfigProvider, cloud->clientConfig())};
        overrides.insert(overrides.end(), extraOverrides.begin(), extraOverrides.end());
        container = std::make_unique<Container>(std::move(overrides));
        listener = Logger::addListener([this](const LogRecord &r) {
            logLines << r.loggerName + QLatin1Char(' ') + r.message + QLatin1Char(' ') + r.error;
        });
    }

    ~CloudFixture()
    {
        drainCloudRequests(*container);
        Logger::removeListener(listener);
        container.reset();
        cloud.reset();
        PersistenceService::resetForTests();
        home.reset();
    }

    Container &c() { return *container; }

    // Signs in through the cloud, lets what the sign-in started finish, and
    // forgets the requests that took.
    bool signIn()
    {
        const Resp resp = await(KvrApi::login(mobile, password));
        drainCloudRequests(*container);
        cloud->clearRequests();
        return resp.code == 0 && c().read(userProvider).isLogined();
    }

    bool logged(const QString &text) const
    {
        return std::any_of(logLines.begin(), logLines.end(), [&text](const QString &l) { return l.contains(text); });
    }
};

} // namespace kvr::test
