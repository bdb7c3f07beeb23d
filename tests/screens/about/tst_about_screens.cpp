// The troubleshooting, debug, about and about-settings pages driven
// offscreen through the real root view.

#include "core/identity/security_notifier.h"
#include "core/logging/in_app_logs.h"
#include "core/logging/logger_manager.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/settings/settings_notifier.h"
#include "core/state/container.h"
#include "core/update/appcast_updater.h"
#include "home/about/about_actions.h"
#include "home/about/fix_actions.h"
#include "home/about/troubleshoot_fixes.h"
#include "support/await_future.h"
#include "support/qml_app.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace kvr;

namespace {

// Serves one appcast on loopback.
class FeedServer : public QObject {
public:
    explicit FeedServer(QByteArray version)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this, version] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket, version] {
                    const QByteArray body = "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
                                            "<channel><item><title>新版本</title><sparkle:version>"
                                            + version + "</sparkle:version></item></channel></rss>";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                                  + "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

} // namespace

class AboutScreensTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<test::QmlApp>();
        QVERIFY(m_app->waitForItem(QStringLiteral("pcHomePage")));
    }
    void cleanupTestCase() { m_app.reset(); }

    void init()
    {
        navigator().popToRoot();
        QVERIFY(m_app->waitUntil([&] { return !m_app->find(QStringLiteral("pageStack"))->property("busy").toBool(); }));
        overlay().showToast(QString());
    }

    void troubleshootPageOnLinux()
    {
        m_app->container().read(settingsProvider).setPort(53318);
        navigator().push(QStringLiteral("TroubleshootPage"));
        QVERIFY(m_app->waitForItem(QStringLiteral("troubleshootPage")));
        QVERIFY(m_app->showsText(QStringLiteral("故障排除")));
        QVERIFY(text(QStringLiteral("troubleshootFirewallSolution")).contains(QStringLiteral("端口 53318 上")));

        // No fix runs here: each button names the platforms that have it.
        const QList<std::pair<QString, QStringList>> buttons{
            {QStringLiteral("troubleshootPermissionPrimary"), {QStringLiteral("Android"), QStringLiteral("iOS"), QStringLiteral("Windows")}},
            {QStringLiteral("troubleshootFirewallPrimary"), {QStringLiteral("Windows")}},
            {QStringLiteral("troubleshootFirewallSecondary"), {QStringLiteral("Windows")}},
        };
        for (const auto &[button, platforms] : buttons) {
            QVERIFY2(m_app->click(button), qPrintable(button));
            QVERIFY(m_app->waitForItem(QStringLiteral("notAvailableHeading")));
            QCOMPARE(navigator().arguments(navigator().state().entries.last().id).value(QStringLiteral("platforms")).toStringList(),
                     platforms);
            QVERIFY(m_app->click(QStringLiteral("notAvailableClose")));
            QVERIFY(m_app->waitUntil([&] { return navigator().currentName() == QStringLiteral("TroubleshootPage"); }));
        }
        // Without an action here there is no command list either; the third
        // card has no buttons at all.
        QVERIFY(!m_app->item(QStringLiteral("troubleshootPermissionInfo")));
        QVERIFY(!m_app->item(QStringLiteral("troubleshootFirewallInfo")));
        QVERIFY(!m_app->item(QStringLiteral("troubleshootNoConnectionPrimary")));
        QVERIFY(!m_app->item(QStringLiteral("troubleshootNoConnectionCommands")));
        m_app->container().read(settingsProvider).setPort(53317);
    }

    void troubleshootCommandListWhereTheFixesExist()
    {
        auto *fixes = singleton<TroubleshootFixes>("Troubleshoot");
        fixes->setPlatform(TargetPlatform::windows);
        m_app->container().read(settingsProvider).setPort(53318);
        navigator().push(QStringLiteral("TroubleshootPage"));
        QVERIFY(m_app->waitForItem(QStringLiteral("troubleshootPage")));

        // The permission fix calls a callback: no command list.
        QVERIFY(!m_app->item(QStringLiteral("troubleshootPermissionInfo")));
        QVERIFY(!m_app->item(QStringLiteral("troubleshootFirewallCommands")));
        QVERIFY(m_app->click(QStringLiteral("troubleshootFirewallInfo")));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(TroubleshootFixes::firewallRules(53318)[1]); }));
        QVERIFY(m_app->showsText(TroubleshootFixes::firewallRules(53318)[0]));
        QVERIFY(TroubleshootFixes::firewallRules(53318)[0].endsWith(QStringLiteral("protocol=TCP localport=53318")));
        QVERIFY(TroubleshootFixes::firewallRules(53318)[0].contains(QStringLiteral("name=\"kvr\"")));

        // The page follows the port setting.
        m_app->container().read(settingsProvider).setPort(53400);
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(TroubleshootFixes::firewallRules(53400)[1]); }));
        QVERIFY(text(QStringLiteral("troubleshootFirewallSolution")).contains(QStringLiteral("53400")));

        QVERIFY(m_app->click(QStringLiteral("troubleshootFirewallInfo")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("troubleshootFirewallCommands")); }));
        fixes->setPlatform(currentPlatform());
        m_app->container().read(settingsProvider).setPort(53317);
    }

    void commandFixesRunInTurn()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out.txt"));
        // A failing line does not stop the next; each waits for the one before.
        CommandFixAction action(false, {QStringLiteral("sleep 0.2; echo first >> '%1'").arg(out),
                                        QStringLiteral("no-such-command-here"),
                                        QStringLiteral("echo second >> '%1'").arg(out)});
        test::await(action.runFix());
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("first\nsecond\n"));

        CommandFixAction elevated(true, {QStringLiteral("echo never >> '%1'").arg(out)});
        try {
            test::await(elevated.runFix());
            QFAIL("an elevated fix ran");
        } catch (const FixError &e) {
            QCOMPARE(e.message(), QStringLiteral("Admin privileges are only implemented on Windows."));
        }
        QVERIFY_THROWS_EXCEPTION(FixError, TroubleshootFixes::makeButton(QStringLiteral("nothing"), 1, TargetPlatform::windows));
    }

    void debugPagesShowTheIdentityAndReset()
    {
        navigator().push(QStringLiteral("DebugPage"));
        QVERIFY(m_app->waitForItem(QStringLiteral("debugPage")));
        // Started without arguments.
        QCOMPARE(m_app->item(QStringLiteral("debugArguments"))->property("value"), QVariant());
        QVERIFY(m_app->showsText(QStringLiteral("-")));
        QVERIFY(m_app->item(QStringLiteral("debugRuntime"))->property("value").toString().startsWith(QStringLiteral("Qt 6.")));

        QVERIFY(m_app->click(QStringLiteral("debugSecurity")));
        QVERIFY(m_app->waitForItem(QStringLiteral("securityDebugPage")));
        const QString before = security().certificateHash;
        QCOMPARE(m_app->item(QStringLiteral("securityFingerprint"))->property("value").toString(), before);
        QVERIFY(m_app->showsText(security().certificate));
        QVERIFY(!m_app->visibleTexts().join(QString()).contains(QStringLiteral("PRIVATE KEY")));

        QVERIFY(m_app->click(QStringLiteral("securityReset")));
        QVERIFY(m_app->waitUntil([&] { return security().certificateHash != before; }));
        const QString after = m_app->item(QStringLiteral("securityFingerprint"))->property("value").toString();
        QCOMPARE(after, security().certificateHash);
        QCOMPARE(after.size(), 64);
        QVERIFY(m_app->showsText(security().publicKey));
    }

    void discoveryAndHttpLogs()
    {
        auto &discovery = m_app->container().read(discoveryLogsProvider);
        discovery.clear();
        navigator().push(QStringLiteral("DiscoveryDebugPage"));
        QVERIFY(m_app->waitForItem(QStringLiteral("discoveryDebugPage")));
        QVERIFY(m_app->click(QStringLiteral("discoveryClear"))); // empty stays empty
        QVERIFY(!m_app->item(QStringLiteral("logLine0")));

        // New entries appear while the page is open, in the log's order.
        discovery.addLog(QStringLiteral("[Multicast] first <b>line</b>"));
        discovery.addLog(QStringLiteral("second line"));
        QVERIFY(m_app->waitForItem(QStringLiteral("logLine1")));
        QVERIFY(m_app->showsText(QStringLiteral("[Multicast] first <b>line</b>")));
        const QString time = QLocale().toString(discovery.state().first().timestamp.toLocalTime().time(), QStringLiteral("HH:mm:ss"));
        QVERIFY(m_app->showsText(QStringLiteral("[") + time + QStringLiteral("] ")));

        // A tap copies the text without the time.
        QQuickItem *line = m_app->item(QStringLiteral("logLine1"));
        m_app->click(line->childItems().last());
        QVERIFY(m_app->waitUntil([&] { return overlay().state().toast == QStringLiteral("Copied second line to clipboard!"); }));

        QVERIFY(m_app->click(QStringLiteral("discoveryClear")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("logLine0")); }));
        QVERIFY(discovery.state().isEmpty());

        auto &http = m_app->container().read(httpLogsProvider);
        http.addLog(QStringLiteral("GET /api/corvane/v2/info"));
        navigator().push(QStringLiteral("HttpLogsPage"));
        QVERIFY(m_app->waitForItem(QStringLiteral("httpLogsPage")));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("GET /api/corvane/v2/info")); }));
        QVERIFY(m_app->click(QStringLiteral("httpLogsClear")));
        QVERIFY(m_app->waitUntil([&] { return http.state().isEmpty(); }));
        QVERIFY(!m_app->showsText(QStringLiteral("GET /api/corvane/v2/info")));
    }

    void appLogsPage()
    {
        auto &logs = LoggerManager::instance();
        // Before the log folder exists the page tells why it shows nothing.
        const bool initialised = !logs.logDir().isEmpty();
        if (!initialised) {
            navigator().push(QStringLiteral("AppLogsPage"));
            QVERIFY(m_app->waitForItem(QStringLiteral("appLogsError")));
            QVERIFY(text(QStringLiteral("appLogsError")).startsWith(QStringLiteral("日志加载异常：")));
            navigator().popToRoot();
        }
        logs.init(QDate(2026, 1, 2));
        QFile older(logs.logDir() + QStringLiteral("/kvr-app-2026-1-1.log"));
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older");
        older.close();
        const QStringList listed = [&] {
            QStringList names;
            for (const LogFile &f : logs.getAllLogs())
                names.append(f.name);
            return names;
        }();
        QCOMPARE(listed.size(), 2);

        navigator().push(QStringLiteral("AboutSettingsPage"));
        QVERIFY(m_app->click(QStringLiteral("aboutSettingsAppLogs")));
        QVERIFY(m_app->waitForItem(QStringLiteral("appLogsPage")));
        QVERIFY(m_app->waitForItem(QStringLiteral("appLogRow1")));
        QVERIFY(!m_app->item(QStringLiteral("appLogsError")));
        // The file listed last comes first, its full path beneath.
        QVERIFY(m_app->showsText(logs.logDir() + QLatin1Char('/') + listed[1]));
        const auto rowTexts = [&](int row) {
            QStringList texts;
            const QString path = logs.logDir() + QLatin1Char('/');
            for (const QString &t : m_app->visibleTexts())
                if (t.startsWith(path))
                    texts.append(t);
            return texts.value(row);
        };
        QCOMPARE(rowTexts(0), logs.logDir() + QLatin1Char('/') + listed[1]);
        QCOMPARE(rowTexts(1), logs.logDir() + QLatin1Char('/') + listed[0]);

        // Gone folder: the failure is shown, the page stays usable.
        navigator().pop();
        QDir(logs.logDir()).removeRecursively();
        QVERIFY(m_app->click(QStringLiteral("aboutSettingsAppLogs")));
        QVERIFY(m_app->waitForItem(QStringLiteral("appLogsError")));
        QVERIFY(text(QStringLiteral("appLogsError")).contains(logs.logDir()));
        QVERIFY(m_app->click(QStringLiteral("appLogsBack")));
        QVERIFY(m_app->waitForItem(QStringLiteral("aboutSettingsPage")));
        logs.shutdownForTests();
    }

    void aboutPageLeadsToTheLicenceAndDebugPages()
    {
        navigator().push(QStringLiteral("AboutPage"));
        QVERIFY(m_app->waitForItem(QStringLiteral("aboutPage")));
        QVERIFY(m_app->showsText(QStringLiteral("关于 青禾渡")));
        QVERIFY(text(QStringLiteral("aboutMakerLine")).contains(QString::number(QDate::currentDate().year())));
        QVERIFY(text(QStringLiteral("aboutBody")).contains(QStringLiteral("'青禾渡'是基于Corvane的二次开发产品")));

        QVERIFY(m_app->click(QStringLiteral("aboutCorvaneLicense")));
        QVERIFY(m_app->waitForItem(QStringLiteral("corvaneLicense")));
        QVERIFY(m_app->waitUntil([&] { return text(QStringLiteral("corvaneLicenseText")).contains(QStringLiteral("MIT License")); }));
        QVERIFY(m_app->click(QStringLiteral("corvaneLicenseBack")));
        QVERIFY(m_app->click(QStringLiteral("aboutLicenses")));
        QVERIFY(m_app->waitUntil([&] { return text(QStringLiteral("licensePageText")).contains(QStringLiteral("OpenSSL")); }));
        QVERIFY(m_app->click(QStringLiteral("licensePageBack")));
        QVERIFY(m_app->click(QStringLiteral("aboutDebug")));
        QVERIFY(m_app->waitForItem(QStringLiteral("debugPage")));

        // A document that is not shipped reads as nothing.
        AboutActions about(m_app->container());
        QCOMPARE(about.readAsset(QStringLiteral("missing.md")), QString());
        QCOMPARE(about.readAsset(QStringLiteral("../img/logo-512.png")), QString());
    }

    void aboutSettingsPage()
    {
        navigator().push(QStringLiteral("AboutSettingsPage"));
        QVERIFY(m_app->waitForItem(QStringLiteral("aboutSettingsPage")));
        QCOMPARE(text(QStringLiteral("aboutSettingsVersion")),
                 QStringLiteral("Version: " KVR_VERSION " (" KVR_BUILD_NUMBER ")"));
        QVERIFY(text(QStringLiteral("aboutSettingsMakerLine")).contains(QString::number(QDate::currentDate().year())));

        const QList<std::pair<QString, QString>> rows{
            {QStringLiteral("aboutSettingsPrivacy"), QStringLiteral("userPrivacy")},
            {QStringLiteral("aboutSettingsAgreement"), QStringLiteral("userAgreementPage")},
            {QStringLiteral("aboutSettingsAbout"), QStringLiteral("aboutPage")},
        };
        for (const auto &[row, page] : rows) {
            QVERIFY2(m_app->click(row), qPrintable(row));
            QVERIFY2(m_app->waitForItem(page), qPrintable(page));
            if (page != QStringLiteral("aboutPage"))
                QVERIFY(m_app->waitUntil([&] { return !text(page + QStringLiteral("Text")).isEmpty(); }));
            navigator().pop();
            QVERIFY(m_app->waitUntil([&] { return navigator().currentName() == QStringLiteral("AboutSettingsPage"); }));
        }

        // Without a feed address nothing is asked; twice changes nothing.
        auto &updater = m_app->container().read(appcastUpdaterProvider);
        updater.setFeedUrl(QString());
        for (int i = 0; i < 2; ++i) {
            overlay().showToast(QString());
            QVERIFY(m_app->click(QStringLiteral("aboutSettingsCheckUpdate")));
            QVERIFY(m_app->waitUntil([&] { return overlay().state().toast == QStringLiteral("linux不支持自动升级"); }));
            QCOMPARE(navigator().currentName(), QStringLiteral("AboutSettingsPage"));
        }

        // Up to date.
        FeedServer current(KVR_BUILD_NUMBER);
        updater.setFeedUrl(current.url());
        overlay().showToast(QString());
        QVERIFY(m_app->click(QStringLiteral("aboutSettingsCheckUpdate")));
        QVERIFY(m_app->waitUntil([&] { return overlay().state().toast == QStringLiteral("当前已是最新版本"); }));

        // A newer release is shown and the page does not claim otherwise.
        FeedServer newer("99");
        updater.setFeedUrl(newer.url());
        overlay().showToast(QString());
        QVERIFY(m_app->click(QStringLiteral("aboutSettingsCheckUpdate")));
        QVERIFY(m_app->waitForItem(QStringLiteral("messageDialogText")));
        QVERIFY(m_app->showsText(QStringLiteral("有新版本")));
        QCOMPARE(overlay().state().toast, QString());

        // A feed that cannot be reached: logged, and no claim either way.
        QVERIFY(m_app->click(QStringLiteral("messageDialogClose")));
        updater.setFeedUrl(QStringLiteral("http://127.0.0.1:1/appcast.xml"));
        QVERIFY(m_app->click(QStringLiteral("aboutSettingsCheckUpdate")));
        QTest::qWait(500);
        QCOMPARE(overlay().state().toast, QString());
        QCOMPARE(navigator().currentName(), QStringLiteral("AboutSettingsPage"));
        updater.setFeedUrl(QString());
    }

private:
    Navigator &navigator() { return m_app->container().read(navigatorProvider); }
    OverlayNotifier &overlay() { return m_app->container().read(overlayProvider); }
    StoredSecurityContext security() { return m_app->container().read(securityProvider).state(); }
    QString text(const QString &objectName) { return m_app->find(objectName) ? m_app->find(objectName)->property("text").toString() : QString(); }

    template <class T>
    T *singleton(const char *name)
    {
        QQmlComponent component(&m_app->engine());
        component.setData(QByteArray("import QtQml\nimport Qinghedu.State\nQtObject { property QtObject it: ") + name + "}",
                          QUrl(QStringLiteral("qrc:/singleton.qml")));
        std::unique_ptr<QObject> holder(component.create());
        return holder ? qobject_cast<T *>(holder->property("it").value<QObject *>()) : nullptr;
    }

    std::unique_ptr<test::QmlApp> m_app;
};

QTEST_MAIN(AboutScreensTest)
#include "tst_about_screens.moc"
