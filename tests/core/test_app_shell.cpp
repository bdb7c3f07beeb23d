/*
 * Checks the application shell: the guard that logs an exception escaping an event handler, the
 * platform flags, the signed-out session and the titled root window. main() creates KvrApplication
 * before the tests run, so events sent by a test pass through it. initTestCase() opens one
 * persistence service, and tests that need a full set of providers build their own Container from
 * overrides() around it.
 */
#include "cloud/account/cloud_devices_notifier.h"
#include "cloud/account/user_provider.h"
#include "core/identity/device_info.h"
#include "core/logging/logger.h"
#include "core/settings/persistence_service.h"
#include "app/startup/kvr_application.h"
#include "core/shell/platform_flags.h"
#include "app/startup/root_view.h"
#include "support/test_env.h"

#include <QQuickWindow>
#include <QtTest>

using namespace kvr;

namespace {
// Throws only for QEvent::User; other events take the normal QObject path.
class ThrowingObject : public QObject {
public:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw Error(QStringLiteral("button handler failed"));
        return QObject::event(e);
    }
};

// Fixed device data, so the "my-pc" in the window title and alias checks does not depend on the
// machine running the tests.
DeviceInfoResult rawInfo()
{
    return {QStringLiteral("sp_0123456789abcdef0123456789abcdef"), DeviceType::desktop, QStringLiteral("Linux"),
            QStringLiteral("my-pc")};
}
} // namespace

// The application shell: error guard, platform flags, the signed-out session
// and the root view.
class TestAppShell : public QObject {
    Q_OBJECT
    test::IsolatedHome m_home;
    // Null until initTestCase() has run, which Qt Test does before the other slots. m_home is
    // declared first, so it exists before the service opens and outlives this pointer.
    std::shared_ptr<PersistenceService> m_service;

    std::vector<Container::Override> overrides(bool hidden = false)
    {
        auto values = startupOverrides({m_service, {}, false, getDynamicColors(), hidden});
        values.push_back(overrideWith(deviceRawInfoProvider, rawInfo()));
        return values;
    }

private slots:
    void initTestCase() { m_service = PersistenceService::initialize(); }

    void uncaughtExceptionIsLoggedAndTheProgramGoesOn()
    {
        QStringList lines;
        // The listener holds a reference to lines, so it is removed before the checks, which
        // return early on failure.
        const int id = Logger::addListener([&](const LogRecord &r) { lines << formatLogLine(r); });
        ThrowingObject target;
        QEvent event(QEvent::User);
        // sendEvent() is synchronous: the handler has thrown and the log line must exist once it
        // returns.
        QCoreApplication::sendEvent(&target, &event);
        Logger::removeListener(id);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].contains(
            QStringLiteral("    [INFO] [Main] reportErrorAndLog : {exception: button handler failed, stackTrace: #0")));
    }

    void startupValuesAndFlags()
    {
        {
            Container bare;
            // A try block instead of the macro used below, because the message is compared as well
            // as the type.
            try {
                bare.read(tvProvider);
                QFAIL("no error");
            } catch (const StateError &e) {
                QCOMPARE(e.message(), QStringLiteral("tvProvider not initialized"));
            }
            QVERIFY_THROWS_EXCEPTION(StateError, bare.read(persistenceProvider));
            QVERIFY_THROWS_EXCEPTION(StateError, bare.read(deviceRawInfoProvider));
            QVERIFY(bare.read(appArgumentsProvider).isEmpty());
        }
        QVERIFY(checkPlatformIsDesktop() && checkPlatformHasTray() && !checkPlatformIsMobile() && !checkIfTv());
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+ \\(\\d+\\)$")).match(versionText()).hasMatch());

        Container c(overrides());
        auto &animations = c.read(animationProvider);
        QCOMPARE(animations.state(), true);
        // Sleep turns animations off while the setting is still on; with sleep ended, the setting
        // alone does the same.
        c.read(sleepProvider).set(true);
        QCOMPARE(animations.state(), false);
        c.read(sleepProvider).set(false);
        c.read(settingsProvider).setEnableAnimations(false);
        QCOMPARE(animations.state(), false);
        // Puts the setting back, since m_service outlives this container.
        c.read(settingsProvider).setEnableAnimations(true);
    }

    void signedOutSession()
    {
        Container c(overrides());
        auto &user = c.read(userProvider);
        QVERIFY(!user.isLogined());
        QCOMPARE(user.getUserId(), 0);
        Device peer;
        peer.did = QStringLiteral("sp_anything");
        QVERIFY(!c.read(cloudDeviceProvider).isMyDevice(peer));
    }

    void rootViewShowsTheTitledWindow()
    {
        Container c(overrides());
        RootView view(c);
        QVERIFY(view.loaded());
        QQuickWindow *window = view.window();
        QVERIFY(window);
        // The title joins the application name and the alias from rawInfo().
        QCOMPARE(window->title(), QStringLiteral("青禾渡 - my-pc"));
        QCOMPARE(window->property("settings").value<SettingsState>().alias, QStringLiteral("my-pc"));
        // The window already open must show the new alias without a new RootView.
        c.read(settingsProvider).setAlias(QStringLiteral("书房"));
        QCOMPARE(window->property("settings").value<SettingsState>().alias, QStringLiteral("书房"));
    }
};

int main(int argc, char **argv)
{
    KvrApplication app(argc, argv);
    TestAppShell test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_app_shell.moc"
