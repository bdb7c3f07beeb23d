// The appcast feed: reading releases, the updater against a loopback feed,
// the desktop update check and the notifier registration.

#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/state/container.h"
#include "core/update/appcast.h"
#include "core/update/appcast_updater.h"
#include "core/update/check_app_update.h"
#include "support/await_future.h"
#include "support/test_env.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace kvr;

namespace {

// Wraps the items in a complete feed. The sparkle prefix must be declared here, or the sparkle:
// names in the items would not be well-formed for a namespace-aware reader.
QByteArray appcast(const QByteArray &items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>青禾渡</title>" +
        items + "</channel></rss>";
}

// Answers every request with one fixed HTTP response and counts requests.
class FeedServer : public QObject {
public:
    // Listens on a free port chosen by the system, which url() then reports. The sockets live on
    // the test's thread, so requests are answered only while its event loop runs, as it does
    // during test::await.
    FeedServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in pieces, so they are collected until the blank line
                    // that ends the headers. The buffer is shared by all sockets, which means
                    // requests must come one at a time.
                    m_request += socket->readAll();
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    m_request.clear();
                    ++requests;
                    // Status and body are read when answering, so a test can change them between
                    // two checks.
                    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/xml\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Closes only after the pending bytes have been written.
                    socket->disconnectFromHost();
                });
                // Deletion is deferred because the socket is still emitting this signal.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(m_server.serverPort()); }

    QByteArray status = "200 OK";
    QByteArray body;
    // Lets a test show that a check really asked the feed, and how often.
    int requests = 0;

private:
    QTcpServer m_server;
    QByteArray m_request;
};

} // namespace

class UpdateFeedTest : public QObject {
    Q_OBJECT

private slots:
    void readsReleases()
    {
        // The first item gives its versions as child elements, the second as attributes of the
        // enclosure. The third has none and is left out, hence two results.
        const auto items = parseAppcast(
            appcast("<item><title>1.1.0</title><sparkle:version>2</sparkle:version>"
                    "<sparkle:shortVersionString>1.1.0</sparkle:shortVersionString></item>"
                    "<item><title>Windows</title><enclosure url=\"https://example.test/a.exe\" sparkle:version=\"3\""
                    " sparkle:os=\"windows\"/></item>"
                    "<item><title>no version</title></item>"));
        QCOMPARE(items.size(), 2);
        QCOMPARE(toString(items[0]),
                 toString(AppcastItem{QStringLiteral("1.1.0"), QStringLiteral("2"), QStringLiteral("1.1.0"), {}}));
        // There is no short version string here, so the 3 serves as the displayed version too.
        QCOMPARE(toString(items[1]),
                 toString(AppcastItem{QStringLiteral("Windows"), QStringLiteral("3"), QStringLiteral("3"),
                                      QStringLiteral("windows")}));
        // Mismatched tags make the whole feed an error; no partial list is returned.
        QVERIFY_THROWS_EXCEPTION(UpdateError, parseAppcast("<rss><channel><item></channel>"));
    }

    void picksTheNewerRelease_data()
    {
        QTest::addColumn<QStringList>("versions"); // version[:os]
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("older and equal") << QStringList{"1", "0.9"} << "1"
                                         << "";
        QTest::newRow("newest wins") << QStringList{"2", "5", "3"} << "1"
                                     << "5";
        // As text, 9 would beat both 10 and 12. As numbers, 9 is older than build 10 and 12 is the
        // answer.
        QTest::newRow("numeric, not text") << QStringList{"9", "12"} << "10"
                                           << "12";
        // 1.0 and 1 are the same version, so nothing is offered.
        QTest::newRow("trailing zeros equal") << QStringList{"1.0"} << "1"
                                              << "";
        // 7 and 6 are higher but meant for other systems, which leaves 4.
        QTest::newRow("other systems skipped") << QStringList{"7:windows", "6:macos", "4:linux"} << "1"
                                               << "4";
        // A version that can't be read as a number is never taken as newer.
        QTest::newRow("unreadable version") << QStringList{"beta"} << "1"
                                            << "";
    }
    void picksTheNewerRelease()
    {
        QFETCH(QStringList, versions);
        QFETCH(QString, build);
        QFETCH(QString, expected);
        QList<AppcastItem> items;
        for (const QString &v : versions) {
            const QStringList parts = v.split(QLatin1Char(':'));
            // "7:windows" gives version 7 for windows. Without a colon, value(1) yields an empty
            // system where an index would be out of range; such items are open to every system.
            items.append({QStringLiteral("r") + parts[0], parts[0], parts[0], parts.value(1)});
        }
        const auto release = newerRelease(items, build);
        // When there is no newer release this compares an empty string, which is what the rows
        // without a result expect.
        QCOMPARE(release ? release->version : QString(), expected);
    }

    void startUpConfiguresTheHourlyCheckWithoutAFeed()
    {
        test::IsolatedHome home;
        Container c;
        autoCheckUpdate(c);
        const auto &state = c.read(appcastUpdaterProvider).state();
        QCOMPARE(state.checkIntervalSeconds, 3600);
        // The build has no feed address by default: nothing is ever asked.
        QCOMPARE(state.feedUrl, QString());
        // A check without an address is a result of its own, not an exception.
        QCOMPARE(test::await(c.read(appcastUpdaterProvider).checkForUpdates(true)), UpdateCheckResult::notChecked);
    }

    void checkAgainstALoopbackFeed()
    {
        test::IsolatedHome home;
        Container c;
        FeedServer feed;
        auto &updater = c.read(appcastUpdaterProvider);
        updater.setFeedUrl(feed.url());
        auto &navigator = c.read(navigatorProvider);

        // The running build (1) is the newest: nothing is shown.
        feed.body = appcast("<item><title>1.0.0</title><sparkle:version>1</sparkle:version></item>");
        QCOMPARE(test::await(updater.checkForUpdates(false)), UpdateCheckResult::upToDate);
        // The answer came from the feed, not from a shortcut.
        QCOMPARE(feed.requests, 1);
        QCOMPARE(navigator.depth(), 0);

        // A newer one is only shown; both kinds of check show it.
        feed.body = appcast("<item><title>青禾渡 1.2.0</title><enclosure url=\"https://example.test/q.deb\""
                            " sparkle:version=\"7\" sparkle:shortVersionString=\"1.2.0\"/></item>");
        // The 7 is compared with the running build; 1.2.0 is only the text shown to the user.
        QCOMPARE(test::await(updater.checkForUpdates(true)), UpdateCheckResult::newerVersion);
        QCOMPARE(updater.state().newerRelease->displayVersion, QStringLiteral("1.2.0"));
        QCOMPARE(navigator.currentName(), QStringLiteral("MessageDialog"));
        const auto args = navigator.arguments(navigator.state().entries.last().id);
        QCOMPARE(args.value(QStringLiteral("title")).toString(), QStringLiteral("有新版本"));
        QVERIFY(args.value(QStringLiteral("text")).toString().contains(QStringLiteral("1.2.0")));
        // Clears the dialog, so that the depth of 0 further down proves the failures opened
        // nothing.
        navigator.popToRoot();

        // Failures reach the caller and change nothing.
        feed.status = "404 Not Found";
        QVERIFY_THROWS_EXCEPTION(UpdateError, test::await(updater.checkForUpdates(false)));
        // Restored so that the next failure can come only from the broken XML.
        feed.status = "200 OK";
        feed.body = "<rss><channel><item>";
        QVERIFY_THROWS_EXCEPTION(UpdateError, test::await(updater.checkForUpdates(false)));
        // Spaces are valid between elements, so this feed is well-formed and only its size, over
        // the limit, can make the check fail.
        feed.body = appcast(QByteArray(AppcastUpdater::maxFeedBytes + 10, ' '));
        QVERIFY_THROWS_EXCEPTION(UpdateError, test::await(updater.checkForUpdates(false)));
        // The release found earlier survives the three failed checks.
        QCOMPARE(updater.state().newerRelease->displayVersion, QStringLiteral("1.2.0"));
        QCOMPARE(navigator.depth(), 0);

        // Setting such an address is accepted without an exception; the check is what refuses it.
        updater.setFeedUrl(QStringLiteral("file:///etc/passwd"));
        QVERIFY_THROWS_EXCEPTION(UpdateError, test::await(updater.checkForUpdates(false)));
    }

    void desktopUpdateCheck()
    {
        test::IsolatedHome home;
        Container c;
        auto &overlay = c.read(overlayProvider);

        // Without a feed: the toast that updates come from elsewhere.
        QCOMPARE(test::await(checkAppUpdate(c, false, true)), UpdateCheckResult::notChecked);
        QCOMPARE(overlay.state().toast, QStringLiteral("linux不支持自动升级"));
        // Emptied so that the silent check after it can be seen to leave no toast.
        overlay.showToast(QString());
        QCOMPARE(test::await(checkAppUpdate(c, true, false)), UpdateCheckResult::notChecked);
        QCOMPARE(overlay.state().toast, QString());

        // With one: the updater's check, no busy overlay and no toast of its own.
        FeedServer feed;
        feed.body = appcast("<item><sparkle:version>1</sparkle:version></item>");
        c.read(appcastUpdaterProvider).setFeedUrl(feed.url());
        // The same arguments as the first call, which had no feed and showed a toast; with a feed
        // the result comes from the updater.
        QCOMPARE(test::await(checkAppUpdate(c, false, true)), UpdateCheckResult::upToDate);
        QCOMPARE(feed.requests, 1);
        QVERIFY(!overlay.state().busy);
        QCOMPARE(overlay.state().toast, QString());
        showUpdateDialog(c);
        // The check before found nothing newer, so the call answers with a toast.
        QCOMPARE(overlay.state().toast, QStringLiteral("当前已是最新版本"));
    }
};

QTEST_GUILESS_MAIN(UpdateFeedTest)
#include "test_update_feed.moc"
