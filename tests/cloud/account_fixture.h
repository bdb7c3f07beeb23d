/*
 * Builds the surroundings an account test needs and takes them down again. startCloud makes the
 * home, the cloud with one user and then the container, whose overrides point the application's
 * code at that cloud. The accessors read from the current container, so startCloud must run before
 * them, and a reference they returned must not be used after startApp or stopCloud. startApp
 * replaces the container alone; the home, the cloud and its user stay.
 */
#pragma once

// A signed-out container against a fresh fake cloud in an isolated home,
// shared by the session and roster tests. A second container over the same
// home is a restart of the application.

#include "support/await_future.h"
#include "support/fake_cloud.h"
#include "support/test_env.h"
#include "support/wait.h"

#include "cloud/account/cloud_devices_notifier.h"
#include "cloud/account/user_provider.h"
#include "cloud/api/cloud_api_client.h"
#include "cloud/api/kvr_api.h"
#include "core/identity/device_info.h"
#include "core/identity/security_notifier.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/settings/persistence_service.h"
#include "nearby/device_full_info.h"

#include <QTest>

#include <memory>

namespace kvr::test {

inline const QString kMobile = QStringLiteral("13800000001");
inline const QString kPassword = QStringLiteral("pw-1");
inline const QString kOwnDid = QStringLiteral("sp_0123456789abcdef0123456789abcdef");

inline Account profileOf(const QString &mobile) { return Account{QStringLiteral("小青"), QString(), mobile, 12}; }

class AccountFixture {
protected:
    // Members are destroyed in reverse order, so even without stopCloud the container goes before
    // the cloud and the home it works on.
    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<FakeCloud> m_cloud;
    std::unique_ptr<Container> m_container;
    qint64 m_userId = 0;

    Container &c() { return *m_container; }
    UserProvider &session() { return c().read(userProvider); }
    CloudDevicesNotifier &roster() { return c().read(cloudDeviceProvider); }
    Navigator &navigator() { return c().read(navigatorProvider); }
    std::shared_ptr<PersistenceService> store() { return c().read(persistenceProvider); }
    QString ownFingerprint() { return c().read(securityProvider).state().certificateHash; }

    void startCloud()
    {
        PersistenceService::resetForTests();
        m_home = std::make_unique<IsolatedHome>();
        CloudApiConfig config = buildCloudApiConfig();
        // Must be set before the config is passed to FakeCloud, since the container gets its
        // config from clientConfig.
        config.inactivityTimeout = std::chrono::milliseconds(400);
        m_cloud = std::make_unique<FakeCloud>(config);
        m_userId = m_cloud->addUser(kMobile, kPassword, profileOf(kMobile));
        startApp();
    }

    // A new container over the same home and store: the application again.
    void startApp()
    {
        // The old container is destroyed first; assignment alone would build the new one while the
        // old still ran, leaving two applications on one store.
        m_container.reset();
        m_container = std::make_unique<Container>(std::vector<Container::Override>{
            overrideWith(persistenceProvider, PersistenceService::initialize()),
            overrideWith(
                deviceRawInfoProvider,
                DeviceInfoResult{kOwnDid, DeviceType::desktop, QStringLiteral("Linux"), QStringLiteral("my-pc")}),
            overrideWith(cloudApiConfigProvider, m_cloud->clientConfig())});
    }

    void stopCloud()
    {
        m_container.reset();
        m_cloud.reset();
        PersistenceService::resetForTests();
        m_home.reset();
    }

    // Another device of the account (or of another account).
    CloudDevice otherDevice(const QString &did, const QString &fingerprint, qint64 userId = 0) const
    {
        // A userId of 0 stands for the signed-up user, so m_userId is filled in; pass another
        // number, such as m_userId + 1, for a foreign device. With did "b" the record gets "u-b"
        // and "phone-b", which keeps devices distinct.
        return CloudDevice{0,
                           "u-" + did,
                           did,
                           "-",
                           "2.1",
                           0,
                           true,
                           fingerprint,
                           "phone-" + did,
                           "Pixel",
                           "mobile",
                           "-",
                           userId ? userId : m_userId};
    }

    void signIn()
    {
        // A failed check returns from signIn only, so the calling test goes on unless it looks at
        // QTest::currentTestFailed().
        const Resp resp = await(KvrApi::login(kMobile, kPassword));
        QVERIFY2(resp.code == 0, qPrintable(toString(resp)));
        QVERIFY(session().isLogined());
    }

    // The topmost dialog, or an empty name.
    NavigatorEntry topDialog()
    {
        // Only the last entry counts: a dialog with a page above it gives the empty entry. isEmpty
        // is tested first because last() needs a non-empty list.
        const auto &entries = navigator().state().entries;
        return entries.isEmpty() || !entries.last().dialog ? NavigatorEntry{} : entries.last();
    }
};

} // namespace kvr::test
