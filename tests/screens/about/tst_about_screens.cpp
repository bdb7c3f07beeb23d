// The troubleshooting, debug, about and about-settings pages driven
// offscreen through the real root view.

#include "core/i18n/error_text.h"
#include "core/identity/security_notifier.h"
#include "core/logging/in_app_logs.h"
#include "core/logging/logger_manager.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/settings/settings_notifier.h"
#include "core/state/container.h"
#include "core/update/appcast_updater.h"
#include "home/about/about_actions.h"
#include "core/files/destination.h"
#include "home/about/troubleshoot_fixes.h"
#include "nearby/api_route.h"
#include "core/identity/security_context.h"
#include "nearby/http/http_client_set.h"
#include "nearby/http/lan_http_client.h"
#include "nearby/http/http_error.h"
#include "nearby/server/server_notifier.h"
#include "platform/linux/linux_firewall.h"
#include "support/await_future.h"
#include "support/log_watch.h"
#include "support/qml_app.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace kvr;

namespace {

// Serves one appcast on loopback.
class FeedServer : public QObject {
public:
    // The port is left to the system, so feeds can be up side by side: aboutSettingsPage keeps
    // three alive at once. The class needs no Q_OBJECT because it only connects lambdas to signals
    // that Qt's own classes declare.
    explicit FeedServer(QByteArray version)
    {
        m_server.listen(QHostAddress::LocalHost);
        // The version is captured by copy, since connections arrive long after the constructor's
        // argument is gone. One signal may stand for several waiting sockets, hence the loop until
        // none is left.
        connect(&m_server, &QTcpServer::newConnection, this, [this, version] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // The request is not parsed: its first bytes bring the reply, whatever path was
                // asked for.
                connect(socket, &QTcpSocket::readyRead, socket, [socket, version] {
                    // The version goes into the XML unescaped, and the failing-check case relies
                    // on that: passing "</sparkle:version>" produces a second end tag with no
                    // start, so the document is malformed.
                    const QByteArray body =
                        "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
                        "<channel><item><title>新版本</title><sparkle:version>" +
                        version + "</sparkle:version></item></channel></rss>";
                    // The length is taken from the byte array, so the multi-byte characters of the
                    // title count as bytes, as HTTP requires.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body);
                    // Closes only once the pending reply has been written; an abort here could cut
                    // the feed short.
                    socket->disconnectFromHost();
                });
                // Sockets are children of the server and would otherwise pile up until it is
                // destroyed.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

// Stand-ins for a desktop's firewall programs in a folder of their own,
// each writing its call into one log: firewall-cmd (answering --state as
// running or not), ufw (enabled or not by its configuration file, or
// failing), pkexec (running the command or declined) and firewall-config.
class StandInPrograms {
public:
    // An empty name means that program is not written at all, which is how a row plays "not
    // installed".
    StandInPrograms(const QString &firewalld, const QString &ufw, const QString &pkexec)
    {
        const QString log = m_dir.filePath(QStringLiteral("calls.log"));
        // A shell line that appends the program's bare name and, only if there are any, a space
        // and its arguments: "ufw allow 53318/tcp", or just "firewall-config". All programs append
        // to the same file, so the order of calls across them is kept.
        const QString record = QStringLiteral("echo \"${0##*/}${*:+ $*}\" >> '%1'\n").arg(log);
        // The state answer comes before the record line, so a --state question exits with 0 or 252
        // at once. Other calls fall through, are logged and succeed.
        if (!firewalld.isEmpty())
            write(QStringLiteral("firewall-cmd"),
                  QStringLiteral("if [ \"$1\" = --state ]; then exit %1; fi\n")
                          .arg(firewalld == QLatin1String("running") ? 0 : 252) +
                      record);
        // Recording comes first, so a failing ufw still leaves its call in the log before it exits
        // with 1.
        if (!ufw.isEmpty())
            write(QStringLiteral("ufw"),
                  record + (ufw == QLatin1String("failing") ? QStringLiteral("exit 1\n") : QString()));
        // The quoted "$@" hands each argument on whole, so the script after "/bin/sh -c" stays one
        // argument, and exec makes the command's exit code that of pkexec. The declining version
        // logs the request and exits with 126 without running anything.
        if (pkexec == QLatin1String("runs"))
            write(QStringLiteral("pkexec"), record + QStringLiteral("exec \"$@\"\n"));
        else if (pkexec == QLatin1String("declines"))
            write(QStringLiteral("pkexec"), record + QStringLiteral("exit 126\n"));
        // Written in every case, so the ufw and no-firewall cases of otherFixesOnLinux expect
        // their messages although this program is there to be found.
        write(QStringLiteral("firewall-config"), record);
        // Anything but "disabled" gives an enabled configuration, even when no ufw program was
        // written. The "none installed" row thus has ENABLED=yes without a ufw to go with it. The
        // leading comment line puts the setting on the second line of the file.
        QFile config(m_dir.filePath(QStringLiteral("ufw.conf")));
        if (config.open(QIODevice::WriteOnly))
            config.write(ufw == QLatin1String("disabled") ? "ENABLED=no\n" : "# firewall\nENABLED=yes\n");
    }
    // The result points into this object's temporary folder, so it is of use only while the object
    // lives. Tests put nothing() in its place when they are done.
    LinuxFirewall firewall() const
    {
        return LinuxFirewall(CommandRunner({m_dir.path()}), m_dir.filePath(QStringLiteral("ufw.conf")));
    }
    // A firewall with no programs at all.
    static LinuxFirewall nothing() { return LinuxFirewall(CommandRunner(QStringList()), QString()); }
    // The calls made, but the state questions.
    QStringList calls() const
    {
        QFile file(m_dir.filePath(QStringLiteral("calls.log")));
        QStringList out;
        // The log comes into being with the first recorded call, so a file that cannot be opened
        // reads as no calls.
        if (file.open(QIODevice::ReadOnly)) {
            for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                if (line != QLatin1String("firewall-cmd --state"))
                    out << line;
            }
        }
        return out;
    }

private:
    // A file that cannot be created is skipped, and the program then looks as if it were not
    // installed.
    void write(const QString &name, const QString &body)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("#!/bin/sh\n" + body.toUtf8());
        // Closed before the script can be run: this flushes it, and Linux refuses to execute a
        // file that is still open for writing.
        file.close();
        // A newly created file has no execute permission, without which the script could not be
        // started as a program.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Holds the programs, the log and ufw.conf, and is deleted with the object, so each data row
    // starts with an empty log.
    QTemporaryDir m_dir;
};

} // namespace

// One application serves all the tests, which Qt Test runs in the order they are declared. init()
// brings the page stack and the toast back to a known state, but settings, firewall, feed address,
// server and logger live on in the shared container or process. A test that changes one of these
// has to put it back at its end, as later tests build on the usual values.
class AboutScreensTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<test::QmlApp>();
        // Tests push pages on top of the home page, so none may start before it is there.
        QVERIFY(m_app->waitForItem(QStringLiteral("pcHomePage")));
    }
    // The QML engine has to go while the application object still exists, so it is not left to the
    // end of the process.
    void cleanupTestCase() { m_app.reset(); }

    // Runs before every test function and every data row, so each of them starts from the root
    // page.
    void init()
    {
        navigator().popToRoot();
        // Popping is animated. Waiting for the stack to settle keeps a test from finding items of
        // the page the previous one left behind.
        QVERIFY(m_app->waitUntil([&] { return !m_app->find(QStringLiteral("pageStack"))->property("busy").toBool(); }));
        // Several tests wait for a certain toast, and a leftover one with the same text would
        // satisfy them too early.
        overlay().showToast(QString());
    }

    // The firewall fix on the firewalls of a Linux desktop, played by
    // stand-in programs (firewall-cmd, ufw, pkexec) that write down how
    // they were called: the host's firewall is never touched.
    void firewallFixOnLinux_data()
    {
        QTest::addColumn<QString>("firewalld");    // "running", "stopped" or "" (not installed)
        QTest::addColumn<QString>("ufw");          // "enabled", "disabled", "failing" or ""
        QTest::addColumn<QString>("pkexec");       // "runs", "declines" or ""
        QTest::addColumn<QStringList>("commands"); // listed under the info button
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("ran");
        // pkexec gets one shell script for both commands, so the user is asked for authorisation
        // once. It records itself before running the script, which puts its line first, and the
        // log joins arguments with spaces, so no quotes show around the script. The first
        // firewalld command changes the running firewall, the second the stored configuration that
        // outlives a reload.
        const QStringList firewalld{
            QStringLiteral("pkexec /bin/sh -c firewall-cmd --add-port=53318/tcp --add-port=53318/udp && "
                           "firewall-cmd --permanent --add-port=53318/tcp --add-port=53318/udp"),
            QStringLiteral("firewall-cmd --add-port=53318/tcp --add-port=53318/udp"),
            QStringLiteral("firewall-cmd --permanent --add-port=53318/tcp --add-port=53318/udp")};
        const QStringList ufw{QStringLiteral("pkexec /bin/sh -c ufw allow 53318/tcp && ufw allow 53318/udp"),
                              QStringLiteral("ufw allow 53318/tcp"), QStringLiteral("ufw allow 53318/udp")};
        // What the user is shown are the plain commands, without the pkexec wrapper that appears
        // in the log.
        const QStringList firewalldLines{
            QStringLiteral("firewall-cmd --add-port=53318/tcp --add-port=53318/udp"),
            QStringLiteral("firewall-cmd --permanent --add-port=53318/tcp --add-port=53318/udp")};
        const QStringList ufwLines{QStringLiteral("ufw allow 53318/tcp"), QStringLiteral("ufw allow 53318/udp")};
        // Both firewalls are active here, and firewalld takes precedence: ufw is neither listed
        // nor called.
        QTest::newRow("firewalld") << "running"
                                   << "enabled"
                                   << "runs" << firewalldLines
                                   << "已通过 firewalld 放行端口 53318 的 TCP 和 UDP 传入连接。" << firewalld;
        // An installed but stopped firewalld is passed over in favour of an enabled ufw.
        QTest::newRow("ufw") << "stopped"
                             << "enabled"
                             << "runs" << ufwLines << "已通过 ufw 放行端口 53318 的 TCP 和 UDP 传入连接。" << ufw;
        // The empty command list also tells the test that no info button may appear.
        QTest::newRow("neither runs") << "stopped"
                                      << "disabled"
                                      << "runs" << QStringList()
                                      << "本机没有正在运行的防火墙（firewalld 或 ufw），没有防火墙拦截端口 53318。"
                                      << QStringList();
        QTest::newRow("none installed") << ""
                                        << ""
                                        << "runs" << QStringList()
                                        << "本机没有正在运行的防火墙（firewalld 或 ufw），没有防火墙拦截端口 53318。"
                                        << QStringList();
        // Only the pkexec line is logged, because the script behind it never started. The commands
        // are still listed, as they depend on the firewall found and not on the authorisation.
        QTest::newRow("declined") << "running"
                                  << ""
                                  << "declines" << firewalldLines << "没有获得管理员授权，firewalld 未作更改。"
                                  << QStringList{firewalld.first()};
        // Without pkexec nothing is attempted. The message names the firewall and the port so that
        // the user can do it by hand, and the info button still lists the commands.
        QTest::newRow("no pkexec")
            << ""
            << "enabled"
            << "" << ufwLines
            << "找不到 pkexec，无法以管理员身份更改 ufw。请手动放行端口 53318 的 TCP 和 UDP 传入连接。"
            << QStringList();
        // The first "ufw allow" logs itself and exits with 1, so the && in the script skips the
        // UDP rule. The log therefore has two lines, not three, and the 1 comes back through
        // pkexec into the message.
        QTest::newRow("ufw fails") << ""
                                   << "failing"
                                   << "runs" << ufwLines << "ufw 未能放行端口 53318（退出码 1），详情见日志。"
                                   << QStringList{ufw[0], ufw[1]};
    }
    void firewallFixOnLinux()
    {
        QFETCH(QString, firewalld);
        QFETCH(QString, ufw);
        QFETCH(QString, pkexec);
        QFETCH(QStringList, commands);
        QFETCH(QString, message);
        QFETCH(QStringList, ran);
        StandInPrograms programs(firewalld, ufw, pkexec);
        // Set before the page is pushed, so the page never sees the host's firewall.
        fixes()->setFirewall(programs.firewall());
        // A port other than the usual 53317, so the texts and commands prove that they follow the
        // setting.
        m_app->container().read(settingsProvider).setPort(53318);
        navigator().push(QStringLiteral("TroubleshootPage"));
        QVERIFY(m_app->waitForItem(QStringLiteral("troubleshootPage")));
        QVERIFY(text(QStringLiteral("troubleshootFirewallSolution")).contains(QStringLiteral("端口 53318 上")));

        // The info button lists what the fix runs, for the firewall found.
        if (!commands.isEmpty()) {
            QVERIFY(m_app->waitForItem(QStringLiteral("troubleshootFirewallInfo")));
            QVERIFY(m_app->click(QStringLiteral("troubleshootFirewallInfo")));
            QVERIFY(m_app->waitUntil([&] { return m_app->showsText(commands.last()); }));
            QVERIFY(m_app->showsText(commands.first()));
            // A second click on the same button folds the list away again.
            QVERIFY(m_app->click(QStringLiteral("troubleshootFirewallInfo")));
            QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("troubleshootFirewallCommands")); }));
        } else {
            // There is no event to wait for when something must not appear, so the page gets a
            // moment in which a wrongly shown button would turn up.
            QTest::qWait(200);
            QVERIFY(!m_app->item(QStringLiteral("troubleshootFirewallInfo")));
        }

        QVERIFY(m_app->click(QStringLiteral("troubleshootFirewallPrimary")));
        QVERIFY(m_app->waitForItem(QStringLiteral("messageDialogText")));
        QCOMPARE(text(QStringLiteral("messageDialogText")), message);
        // The message reports the outcome of the commands, so once it is open the log is complete
        // and needs no waiting.
        QCOMPARE(programs.calls(), ran);
        QVERIFY(!m_app->item(QStringLiteral("notAvailableHeading")));
        QVERIFY(m_app->click(QStringLiteral("messageDialogClose")));
        // otherFixesOnLinux runs next in the same application and expects 53317 in its message.
        m_app->container().read(settingsProvider).setPort(53317);
        fixes()->setFirewall(StandInPrograms::nothing());
    }

    // "打开防火墙" starts the firewall's settings program, or says why not;
    // "请求授权" says whether the receive folder can be written. The third
    // card has no buttons.
    void otherFixesOnLinux()
    {
        navigator().push(QStringLiteral("TroubleshootPage"));
        QVERIFY(m_app->waitForItem(QStringLiteral("troubleshootPage")));
        QVERIFY(!m_app->item(QStringLiteral("troubleshootPermissionInfo")));
        QVERIFY(!m_app->item(QStringLiteral("troubleshootNoConnectionPrimary")));
        QVERIFY(!m_app->item(QStringLiteral("troubleshootNoConnectionCommands")));

        // Each case is firewalld, ufw, pkexec and the expected message. An empty message means
        // that the settings program must start without a dialog. pkexec is absent throughout,
        // since opening the settings must not depend on it.
        const QList<std::tuple<QString, QString, QString, QString>> cases{
            {QStringLiteral("running"), QString(), QString(), QString()},
            {QString(), QStringLiteral("enabled"), QString(),
             QStringLiteral("没有找到 ufw 的设置程序 gufw，可以在终端中用 ufw 管理它。")},
            {QString(), QString(), QString(),
             QStringLiteral("本机没有正在运行的防火墙（firewalld 或 ufw），没有防火墙拦截端口 53317。")},
        };
        // The page was opened once, before these firewalls were set, so the button has to use the
        // one in force at the click.
        for (const auto &[firewalld, ufw, pkexec, message] : cases) {
            StandInPrograms programs(firewalld, ufw, pkexec);
            fixes()->setFirewall(programs.firewall());
            QVERIFY(m_app->click(QStringLiteral("troubleshootFirewallSecondary")));
            if (message.isEmpty()) {
                // The program runs as a process of its own, and its line may reach the log some
                // time after the click returns.
                QVERIFY(m_app->waitUntil(
                    [&] { return programs.calls() == QStringList{QStringLiteral("firewall-config")}; }));
                QTest::qWait(200);
                QVERIFY(!m_app->item(QStringLiteral("messageDialogText")));
            } else {
                QVERIFY(m_app->waitForItem(QStringLiteral("messageDialogText")));
                QCOMPARE(text(QStringLiteral("messageDialogText")), message);
                QVERIFY(m_app->click(QStringLiteral("messageDialogClose")));
                // Without this wait the next case could find the old dialog and read its text.
                QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("messageDialogText")); }));
            }
        }
        fixes()->setFirewall(StandInPrograms::nothing());

        QVERIFY(m_app->click(QStringLiteral("troubleshootPermissionPrimary")));
        QVERIFY(m_app->waitForItem(QStringLiteral("messageDialogText")));
        QCOMPARE(text(QStringLiteral("messageDialogText")),
                 QStringLiteral("接收文件夹 %1 可以写入，无需另外授权。").arg(getUserFileSaveDir(m_app->container())));
        QVERIFY(m_app->click(QStringLiteral("messageDialogClose")));
    }

    void debugPagesShowTheIdentityAndReset()
    {
        navigator().push(QStringLiteral("DebugPage"));
        QVERIFY(m_app->waitForItem(QStringLiteral("debugPage")));
        // Started without arguments.
        QCOMPARE(m_app->item(QStringLiteral("debugArguments"))->property("value"), QVariant());
        QVERIFY(m_app->showsText(QStringLiteral("-")));
        QVERIFY(m_app->item(QStringLiteral("debugRuntime"))
                    ->property("value")
                    .toString()
                    .startsWith(QStringLiteral("Qt 6.")));

        // The LAN server runs over HTTPS, presenting this device's certificate.
        auto &server = m_app->container().read(serverProvider);
        // Listening on port 0 and closing again yields a free port number. It has to be known
        // beforehand, because the server must come back on the same port after the reset.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const int port = probe.serverPort();
        probe.close();
        QVERIFY(test::await(server.restartServer(QStringLiteral("本机"), true, port)).has_value());
        // Asks the server for its info while demanding the given certificate fingerprint, and is
        // true only for a 200 reply. Each call makes a new client, so no earlier connection can
        // answer for the current certificate. That client is a temporary, which lasts only to the
        // end of the full expression, so the await has to stay inside it.
        const auto presents = [port](const QString &fingerprint) {
            HttpRequest info;
            info.url = QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(apiRouteV2Path(ApiRoute::info));
            info.fingerprint = fingerprint;
            try {
                return test::await(createLanHttpClient(std::chrono::seconds(5), generateSecurityContext())->send(info))
                           .status == 200;
            } catch (const HttpError &) {
                // Any HttpError counts as "not presented", a server that is down included. That is
                // why the new fingerprint is checked for success before the old one is checked for
                // failure.
                return false;
            }
        };

        QVERIFY(m_app->click(QStringLiteral("debugSecurity")));
        QVERIFY(m_app->waitForItem(QStringLiteral("securityDebugPage")));
        // Kept as a string of its own, so it still holds the old fingerprint after the reset.
        const QString before = security().certificateHash;
        QVERIFY(presents(before));
        QCOMPARE(m_app->item(QStringLiteral("securityFingerprint"))->property("value").toString(), before);
        QVERIFY(m_app->showsText(security().certificate));
        // Joins everything visible on the page, so the private key would be noticed in whichever
        // item it showed up.
        QVERIFY(!m_app->visibleTexts().join(QString()).contains(QStringLiteral("PRIVATE KEY")));

        // Set up before the click, or a quick restart could end unobserved.
        QSignalSpy restarted(&server, &ServerNotifier::startEnded);
        QVERIFY(m_app->click(QStringLiteral("securityReset")));
        QVERIFY(m_app->waitUntil([&] { return security().certificateHash != before; }));
        const QString after = m_app->item(QStringLiteral("securityFingerprint"))->property("value").toString();
        QCOMPARE(after, security().certificateHash);
        QCOMPARE(after.size(), 64);
        QVERIFY(m_app->showsText(security().publicKey));
        // The server presents the new certificate at once, where it served.
        QVERIFY(m_app->waitUntil([&] { return !restarted.isEmpty() && server.state(); }));
        QCOMPARE(server.state()->port, port);
        QVERIFY(presents(after));
        QVERIFY(!presents(before));
        // Stopped here so that the server does not stay up during the later tests.
        test::await(server.stopServer());
    }

    void discoveryAndHttpLogs()
    {
        auto &discovery = m_app->container().read(discoveryLogsProvider);
        // The running application may have logged something already, and the line numbers below
        // count from an empty log.
        discovery.clear();
        navigator().push(QStringLiteral("DiscoveryDebugPage"));
        QVERIFY(m_app->waitForItem(QStringLiteral("discoveryDebugPage")));
        QVERIFY(m_app->click(QStringLiteral("discoveryClear"))); // empty stays empty
        QVERIFY(!m_app->item(QStringLiteral("logLine0")));

        // New entries appear while the page is open, in the log's order.
        discovery.addLog(QStringLiteral("[Multicast] first <b>line</b>"));
        discovery.addLog(QStringLiteral("second line"));
        QVERIFY(m_app->waitForItem(QStringLiteral("logLine1")));
        // The tags must appear as typed: log text is data and may not be rendered as markup.
        QVERIFY(m_app->showsText(QStringLiteral("[Multicast] first <b>line</b>")));
        // The entry's own timestamp is used, turned into local time, so the check does not depend
        // on when the page is looked at.
        const QString time =
            QLocale().toString(discovery.state().first().timestamp.toLocalTime().time(), QStringLiteral("HH:mm:ss"));
        QVERIFY(m_app->showsText(QStringLiteral("[") + time + QStringLiteral("] ")));

        // A tap copies the text without the time.
        QQuickItem *line = m_app->item(QStringLiteral("logLine1"));
        // The row holds the time first and the message last, so the last child is the part to tap.
        m_app->click(line->childItems().last());
        QVERIFY(m_app->waitUntil(
            [&] { return overlay().state().toast == QStringLiteral("Copied second line to clipboard!"); }));

        QVERIFY(m_app->click(QStringLiteral("discoveryClear")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("logLine0")); }));
        QVERIFY(discovery.state().isEmpty());

        auto &http = m_app->container().read(httpLogsProvider);
        // Logged before the page opens, the counterpart to the discovery log, whose entries arrive
        // while its page is open.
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
            QCOMPARE(text(QStringLiteral("appLogsError")), QStringLiteral("日志加载异常：日志尚未启用"));
            navigator().popToRoot();
        }
        // A fixed date keeps the log's file name independent of the day the test runs, and the
        // older file is named for the day before.
        logs.init(QDate(2026, 1, 2));
        QFile older(logs.logDir() + QStringLiteral("/kvr-app-2026-1-1.log"));
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older");
        older.close();
        // Remembers the names in the logger's own order, which the page is expected to reverse.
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
        // Picks the visible texts that start with the log folder, which are the path lines of the
        // rows, in the order visibleTexts() gives them. A row that is missing yields an empty
        // string, so the comparison fails instead of reading past the end.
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
        QCOMPARE(text(QStringLiteral("appLogsError")),
                 QStringLiteral("日志加载异常：日志文件夹不存在：") + logs.logDir());
        QVERIFY(m_app->click(QStringLiteral("appLogsBack")));
        QVERIFY(m_app->waitForItem(QStringLiteral("aboutSettingsPage")));
        // Ends the process-wide logger, whose folder has just been removed, before the next tests
        // run.
        logs.shutdownForTests();
    }

    void aboutPageLeadsToTheLicenceAndDebugPages()
    {
        navigator().push(QStringLiteral("AboutPage"));
        QVERIFY(m_app->waitForItem(QStringLiteral("aboutPage")));
        QVERIFY(m_app->showsText(QStringLiteral("关于 青禾渡")));
        // Compared with today's date, so the test does not go stale at the turn of the year.
        QVERIFY(text(QStringLiteral("aboutMakerLine")).contains(QString::number(QDate::currentDate().year())));
        QVERIFY(text(QStringLiteral("aboutBody")).contains(QStringLiteral("'青禾渡'是基于Corvane的二次开发产品")));
        // This build gives no address for the maker's pages: no "主页".
        QVERIFY(!m_app->item(QStringLiteral("aboutHome")));
        QVERIFY(!m_app->showsText(QStringLiteral("主页")));
        QVERIFY(m_app->item(QStringLiteral("aboutLicenses")));

        QVERIFY(m_app->click(QStringLiteral("aboutCorvaneLicense")));
        QVERIFY(m_app->waitForItem(QStringLiteral("corvaneLicense")));
        // The page may be up before its text is. text() gives an empty string for a missing item,
        // so it can be polled from the start.
        QVERIFY(m_app->waitUntil(
            [&] { return text(QStringLiteral("corvaneLicenseText")).contains(QStringLiteral("MIT License")); }));
        QVERIFY(m_app->click(QStringLiteral("corvaneLicenseBack")));
        QVERIFY(m_app->click(QStringLiteral("aboutLicenses")));
        QVERIFY(m_app->waitUntil(
            [&] { return text(QStringLiteral("licensePageText")).contains(QStringLiteral("OpenSSL")); }));
        QVERIFY(m_app->click(QStringLiteral("licensePageBack")));
        QVERIFY(m_app->click(QStringLiteral("aboutDebug")));
        QVERIFY(m_app->waitForItem(QStringLiteral("debugPage")));

        // A document that is not shipped reads as nothing.
        AboutActions about(m_app->container());
        QCOMPARE(about.readAsset(QStringLiteral("missing.md")), QString());
        // A path that climbs out with ".." must read as empty too, not as the image it names.
        QCOMPARE(about.readAsset(QStringLiteral("../img/logo-512.png")), QString());
    }

    void aboutSettingsPage()
    {
        navigator().push(QStringLiteral("AboutSettingsPage"));
        QVERIFY(m_app->waitForItem(QStringLiteral("aboutSettingsPage")));
        // The version macros are string literals joined at compile time, which QStringLiteral
        // needs.
        QCOMPARE(text(QStringLiteral("aboutSettingsVersion")),
                 QStringLiteral("Version: " KVR_VERSION " (" KVR_BUILD_NUMBER ")"));
        QVERIFY(text(QStringLiteral("aboutSettingsMakerLine")).contains(QString::number(QDate::currentDate().year())));
        // No change-log address in this build: no "更新日志".
        QVERIFY(!m_app->item(QStringLiteral("aboutSettingsChangelog")));
        QVERIFY(!m_app->showsText(QStringLiteral("更新日志")));

        // Each row of the page with the object name of the page it opens.
        const QList<std::pair<QString, QString>> rows{
            {QStringLiteral("aboutSettingsPrivacy"), QStringLiteral("userPrivacy")},
            {QStringLiteral("aboutSettingsAgreement"), QStringLiteral("userAgreementPage")},
            {QStringLiteral("aboutSettingsAbout"), QStringLiteral("aboutPage")},
        };
        for (const auto &[row, page] : rows) {
            QVERIFY2(m_app->click(row), qPrintable(row));
            QVERIFY2(m_app->waitForItem(page), qPrintable(page));
            // The two document pages have a text item named after the page, such as
            // "userPrivacyText"; the about page is left out as it does not follow that pattern.
            if (page != QStringLiteral("aboutPage"))
                QVERIFY(m_app->waitUntil([&] { return !text(page + QStringLiteral("Text")).isEmpty(); }));
            navigator().pop();
            // The next row can be clicked only when the settings page is the current one again.
            QVERIFY(m_app->waitUntil([&] { return navigator().currentName() == QStringLiteral("AboutSettingsPage"); }));
        }

        // Without a feed address nothing is asked; twice changes nothing.
        auto &updater = m_app->container().read(appcastUpdaterProvider);
        updater.setFeedUrl(QString());
        for (int i = 0; i < 2; ++i) {
            // Cleared on each pass, so the second click has to raise the toast itself.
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

        // A failing check says so, in a sentence of its kind; its detail
        // goes to the log and the page stays.
        FeedServer broken("</sparkle:version>");
        // A port that was free a moment ago and has no listener, because the server is destroyed
        // as the lambda returns. Connecting to it is refused.
        const QString nobody = [] {
            QTcpServer closed;
            closed.listen(QHostAddress::LocalHost);
            return QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(closed.serverPort());
        }();
        const QList<std::pair<QString, ErrorKind>> failures{{nobody, ErrorKind::refused},
                                                            {broken.url(), ErrorKind::badReply}};
        for (const auto &[url, kind] : failures) {
            // A new watch for each address, so the log line seen belongs to this check and not to
            // the one before.
            test::LogWatch log;
            updater.setFeedUrl(url);
            overlay().showToast(QString());
            QVERIFY(m_app->click(QStringLiteral("aboutSettingsCheckUpdate")));
            QVERIFY2(m_app->waitUntil([&] { return !overlay().state().toast.isEmpty(); }), qPrintable(url));
            QCOMPARE(overlay().state().toast, QStringLiteral("检查更新失败：") + errorText(kind));
            QVERIFY(log.seen(QStringLiteral("Update check failed")));
            QCOMPARE(navigator().currentName(), QStringLiteral("AboutSettingsPage"));
        }

        // A newer release is shown and the page does not claim otherwise.
        FeedServer newer("99");
        updater.setFeedUrl(newer.url());
        overlay().showToast(QString());
        QVERIFY(m_app->click(QStringLiteral("aboutSettingsCheckUpdate")));
        QVERIFY(m_app->waitForItem(QStringLiteral("messageDialogText")));
        QVERIFY(m_app->showsText(QStringLiteral("有新版本")));
        // The dialog alone reports the release; an "up to date" or failure toast beside it would
        // contradict it.
        QCOMPARE(overlay().state().toast, QString());

        QVERIFY(m_app->click(QStringLiteral("messageDialogClose")));
        // The updater is shared through the container, and its address would point at a feed that
        // ends with this function.
        updater.setFeedUrl(QString());
    }

private:
    Navigator &navigator() { return m_app->container().read(navigatorProvider); }
    OverlayNotifier &overlay() { return m_app->container().read(overlayProvider); }
    // Returns a copy, so each call gives the identity as it is at that moment.
    StoredSecurityContext security() { return m_app->container().read(securityProvider).state(); }
    // The object the QML pages use themselves, so a firewall set here is the one their buttons act
    // on.
    TroubleshootFixes *fixes() { return singleton<TroubleshootFixes>("Troubleshoot"); }
    // A missing item reads as an empty string, which lets the tests poll for a text whose item
    // does not exist yet.
    QString text(const QString &objectName)
    {
        return m_app->find(objectName) ? m_app->find(objectName)->property("text").toString() : QString();
    }

    // Fetches a QML singleton through the engine by building a tiny document around its name.
    // "Troubleshoot" gives an object whose property "it" is bound to Troubleshoot, and the C++
    // object is read back from there. The result is null if the document does not compile or the
    // object is not a T.
    template <class T>
    T *singleton(const char *name)
    {
        QQmlComponent component(&m_app->engine());
        component.setData(QByteArray("import QtQml\nimport Qinghedu\nQtObject { property QtObject it: ") + name + "}",
                          QUrl(QStringLiteral("qrc:/singleton.qml")));
        // Only the wrapper object is deleted on return; the singleton belongs to the engine and
        // stays valid as long as the application does.
        std::unique_ptr<QObject> holder(component.create());
        return holder ? qobject_cast<T *>(holder->property("it").value<QObject *>()) : nullptr;
    }

    std::unique_ptr<test::QmlApp> m_app;
};

// Provides main() with the Qt application object that the QML engine needs. The moc output is
// included below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(AboutScreensTest)
#include "tst_about_screens.moc"
