// The web-send page on the real root view: opened from the outbox page, it
// runs the server with web send; a browser (a raw HTTP client) asks, the user
// accepts or declines it on the page; leaving restarts the server from the
// settings.
#include "core/navigation/navigator.h"
#include "core/settings/settings_notifier.h"
#include "nearby/device_full_info.h"
#include "nearby/network/network_state_notifier.h"
#include "nearby/server/server_notifier.h"
#include "nearby/transfer/cross_file_converters.h"
#include "nearby/transfer/selected_sending_files_notifier.h"
#include "support/await_future.h"
#include "support/process_state.h"
#include "support/browser_request.h"
#include "support/qml_app.h"
#include "support/screen_look.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>

#include <cstdlib>

using namespace kvr;
using kvr::test::await;
using kvr::test::BrowserRequest;

namespace {

constexpr int kPort = 53417; // the settings' port; the test runs in its own network namespace
const QByteArray kChrome = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36";
const QByteArray kFirefox = "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0";

} // namespace

class WebSendScreenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::QmlApp> m_app;
    QTemporaryDir m_files;

    Container &c() { return m_app->container(); }
    ServerNotifier &server() { return c().read(serverProvider); }
    Navigator &nav() { return c().read(navigatorProvider); }
    SelectedSendingFilesNotifier &outbox() { return c().read(selectedSendingFilesProvider); }
    int port() { return server().state() ? server().state()->port : 0; }
    bool running() { return m_app->item(QStringLiteral("webSendRunning")) != nullptr; }
    // With KVR_SCREENSHOT_DIR set, the window as it is now.
    void screenshot(const QString &name)
    {
        const QByteArray dir = qgetenv("KVR_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QTest::qWait(500);
        m_app->window()->grabWindow().save(QString::fromUtf8(dir) + "/" + name + ".png");
    }
    std::unique_ptr<BrowserRequest> ask(const QString &from, const QByteArray &agent)
    {
        return std::make_unique<BrowserRequest>(port(), "POST", "/api/corvane/v2/prepare-download", from, agent);
    }

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<test::QmlApp>();
        QVERIFY(m_app->window());
        c().read(settingsProvider).setPort(kPort);
        c().read(settingsProvider).setHttps(true);
        await(server().startServerFromSettings());
        QVERIFY(server().state() && server().state()->https);
        QVERIFY(m_app->waitUntil(
            [&] { return c().read(networkStateProvider).state().localIps.contains(QStringLiteral("192.168.7.5")); },
            12000));
    }

    void cleanupTestCase() { m_app.reset(); }

    void shareAcceptDeclineAndLeave()
    {
        // Larger than the sockets hold, so a download of it can break off.
        const QByteArray report(16 * 1024 * 1024, 'p');
        QFile file(m_files.filePath(QStringLiteral("报告.pdf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(report);
        file.close();
        await(outbox().addFiles<QString>([](const QString &p) { return CrossFileConverters::convertFilePath(p); },
                                         {file.fileName()}));
        await(outbox().addMessage(QStringLiteral("给浏览器的话")));

        nav().push(QStringLiteral("SelectedFilesPage"));
        QVERIFY(m_app->waitForItem(QStringLiteral("selectedFilesWebShare")));
        QVERIFY(m_app->click(QStringLiteral("selectedFilesWebShare")));
        QVERIFY(m_app->waitForItem(QStringLiteral("webSendPage")));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("正在启动服务器...")); }, 2000));
        QVERIFY(m_app->waitUntil([&] { return running(); }, 10000));
        // The page's own transport, whatever the settings say.
        QVERIFY(!server().state()->https);
        QCOMPARE(port(), kPort);
        QCOMPARE(server().state()->webSendState->files.size(), 2);
        QVERIFY(c().read(deviceFullInfoProvider).state().download.value);
        QVERIFY(m_app->showsText(QStringLiteral("尚无请求。")));

        // The copy icon puts the address on the clipboard and says so in a
        // snack bar as wide as its text, readable in both themes; the page's
        // icons and its "加密" box are seen in both themes too.
        QVERIFY2(m_app->item(QStringLiteral("webSendAddress0")), "no address besides loopback is listed");
        const QString address = m_app->item(QStringLiteral("webSendAddress0"))->property("text").toString();
        QVERIFY(m_app->click(QStringLiteral("webSendCopy0")));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("已复制到剪贴板")); }));
        QCOMPARE(QGuiApplication::clipboard()->text(), address);
        for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
            c().read(settingsProvider).setTheme(mode);
            QTest::qWait(300);
            QCOMPARE(m_app->item(QStringLiteral("snackBarText"))->property("lineCount").toInt(), 1);
            const QString problem = test::snackBarProblem(*m_app);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            const QStringList problems = test::lookProblems(*m_app);
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
        }
        c().read(settingsProvider).setTheme(ThemeMode::light);
        test::shootInBothThemes(*m_app, QStringLiteral("web-send-copied"));
        QVERIFY(m_app->click(QStringLiteral("snackBarClose")));

        // Two browsers ask; the dialog counts those waiting.
        auto chrome = ask(QStringLiteral("127.0.0.1"), kChrome);
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("Chrome (Windows)")); }));
        auto firefox = ask(QStringLiteral("127.0.0.2"), kFirefox);
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("Firefox (Linux)")); }));
        QVERIFY(!m_app->showsText(QStringLiteral("尚无请求。")));
        screenshot(QStringLiteral("web-send-page"));
        nav().showDialog(QStringLiteral("QrDialog"),
                         {{QStringLiteral("data"), QStringLiteral("http://10.0.0.5:53417")}});
        QVERIFY(m_app->waitForItem(QStringLiteral("qrDialogCode")));
        QVERIFY(m_app->showsText(QStringLiteral("http://10.0.0.5:53417")));
        QVERIFY(m_app->showsText(QStringLiteral("待处理请求: 2")));
        screenshot(QStringLiteral("web-send-qr"));
        QVERIFY(m_app->click(QStringLiteral("qrDialogClose")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("qrDialogCode")); }));

        // Accept the first: it gets the files and downloads them.
        QVERIFY(m_app->click(QStringLiteral("webSendAccept0")));
        const auto offer = chrome->reply();
        QCOMPARE(offer.status, 200);
        QVERIFY(m_app->waitUntil([&] { return m_app->item(QStringLiteral("webSendAccepted0")) != nullptr; }));
        QVERIFY(m_app->showsText(QStringLiteral("已接受")));
        screenshot(QStringLiteral("web-send-accepted"));
        const QJsonObject files = offer.json().value("files").toObject();
        QCOMPARE(files.size(), 2);
        const QByteArray sid = offer.json().value("sessionId").toString().toUtf8();
        QHash<QString, QByteArray> downloaded;
        for (const QString &id : files.keys()) {
            const auto d =
                BrowserRequest(port(), "GET", "/api/corvane/v2/download?sessionId=" + sid + "&fileId=" + id.toUtf8())
                    .reply();
            QCOMPARE(d.status, 200);
            downloaded.insert(files.value(id).toObject().value("fileName").toString(), d.body);
        }
        QVERIFY(downloaded.value(QStringLiteral("报告.pdf")) == report);
        QVERIFY(downloaded.values().contains(QStringLiteral("给浏览器的话").toUtf8()));

        // A download that breaks off says so on its entry, in both themes,
        // until the file is downloaded whole.
        QString reportId;
        for (const QString &id : files.keys())
            if (files.value(id).toObject().value("fileName").toString() == QStringLiteral("报告.pdf"))
                reportId = id;
        const QByteArray reportTarget = "/api/corvane/v2/download?sessionId=" + sid + "&fileId=" + reportId.toUtf8();
        {
            QTcpSocket cut;
            cut.setReadBufferSize(64 * 1024);
            cut.connectToHost(QStringLiteral("127.0.0.1"), quint16(port()));
            cut.write("GET " + reportTarget + " HTTP/1.1\r\nHost: x\r\n\r\n");
            QVERIFY(m_app->waitUntil([&] { return cut.bytesAvailable() > 0; }));
            cut.abort();
        }
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("下载中断")); }));
        QVERIFY(!m_app->showsText(QStringLiteral("已接受")));
        test::shootInBothThemes(*m_app, QStringLiteral("web-send-broken-off"));
        QCOMPARE(BrowserRequest(port(), "GET", reportTarget).reply().status, 200);
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("已接受")); }));
        QVERIFY(!m_app->showsText(QStringLiteral("下载中断")));

        // Decline the second: refused, and its card goes.
        QVERIFY(m_app->click(QStringLiteral("webSendDecline1")));
        const auto refused = firefox->reply();
        QCOMPARE(refused.status, 403);
        QCOMPARE(refused.json().value("message").toString(), QStringLiteral("File transfer rejected."));
        QVERIFY(m_app->waitUntil([&] { return !m_app->showsText(QStringLiteral("Firefox (Linux)")); }));

        // "加密" restarts the server with HTTPS and no requests.
        QVERIFY(m_app->click(QStringLiteral("webSendEncrypted")));
        QVERIFY(m_app->waitUntil([&] { return running() && server().state() && server().state()->https; }, 10000));
        QVERIFY(m_app->showsText(QStringLiteral("尚无请求。")));
        QVERIFY(server().state()->webSendState->sessions.isEmpty());
        QVERIFY(m_app->showsText(QStringLiteral("青禾渡 使用自签名证书。您需要在浏览器中接受它。")));

        // Leaving takes the server back to the settings, without web send.
        QElapsedTimer leaving;
        leaving.start();
        QVERIFY(m_app->click(QStringLiteral("webSendBack")));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("正在停止服务器...")); }, 2000));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("webSendPage")); }, 10000));
        QVERIFY(leaving.elapsed() >= 500);
        QVERIFY(server().state());
        QVERIFY(server().state()->https);
        QCOMPARE(port(), kPort);
        QVERIFY(!server().state()->webSendState);
        QVERIFY(!c().read(deviceFullInfoProvider).state().download.value);
    }

    // Browsers waiting for the user cost the page kilobytes each, however
    // many come and go; one that hangs up leaves the page.
    void waitingBrowsersCostLittle()
    {
        nav().push(QStringLiteral("WebSendPage"), {{QStringLiteral("files"), QVariantList{}}});
        QVERIFY(m_app->waitUntil([&] { return running(); }, 10000));
        QTest::qWait(500);
        const qint64 before = test::residentBytes();
        const int count = int(SendController::kMaxWaitingBrowsers);
        std::vector<std::unique_ptr<BrowserRequest>> browsers(count);
        for (int round = 0; round < 10; ++round) {
            for (int i = 0; i < count; ++i) {
                browsers[i] = ask(QStringLiteral("127.0.0.%1").arg(10 + i), kChrome);
                const QString row = QStringLiteral("webSendRequest%1").arg(i);
                QVERIFY(m_app->waitUntil([&] { return m_app->item(row) != nullptr; }));
            }
            QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("127.0.0.%1").arg(9 + count)); }));
            for (auto &browser : browsers)
                browser.reset(); // they hang up
            QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("尚无请求。")); }));
        }
        for (int i = 0; i < count; ++i)
            browsers[i] = ask(QStringLiteral("127.0.0.%1").arg(10 + i), kChrome);
        QVERIFY(m_app->waitUntil([&] { return server().state()->webSendState->sessions.size() == count; }));
        QTest::qWait(500);
        const qint64 perBrowser = (test::residentBytes() - before) / count;
        qInfo("resident per waiting browser: %lld KiB", perBrowser >> 10);
        QVERIFY2(perBrowser < 256 * 1024, qPrintable(QString::number(perBrowser)));
        browsers.clear();
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("尚无请求。")); }));
        nav().back();
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("webSendPage")); }, 10000));
    }

    // Leaving while the start still waits: the settings' server stays.
    void leavingDuringTheStart()
    {
        nav().push(QStringLiteral("WebSendPage"), {{QStringLiteral("files"), QVariantList{}}});
        QVERIFY(m_app->waitForItem(QStringLiteral("webSendBusy")));
        nav().back();
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("webSendPage")); }, 10000));
        QTest::qWait(1500); // longer than the start's pause and restart
        QVERIFY(server().state());
        QVERIFY(server().state()->https);
        QVERIFY(!server().state()->webSendState);
    }

    // A start that fails (the port is taken by another program) shows the
    // page's error with the reason, and leaving it still works.
    void startFailsWhenThePortIsTaken()
    {
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::Any, 0));
        const int kTakenPort = other.serverPort();
        c().read(settingsProvider).setPort(kTakenPort);
        const auto restore = qScopeGuard([&] {
            other.close();
            c().read(settingsProvider).setPort(kPort);
            await(server().restartServerFromSettings());
        });

        nav().push(QStringLiteral("WebSendPage"), {{QStringLiteral("files"), QVariantList{}}});
        QVERIFY(m_app->waitUntil([&] { return m_app->item(QStringLiteral("webSendError")) != nullptr; }, 10000));
        QVERIFY(m_app->showsText(QStringLiteral("在启动服务器过程中发生了错误。")));
        const QString reason = m_app->item(QStringLiteral("webSendErrorText"))->property("text").toString();
        QVERIFY2(reason == QStringLiteral("无法在端口 %1 上启动服务器：端口已被其他程序占用。").arg(kTakenPort),
                 qPrintable(reason));
        QVERIFY(!running());
        QVERIFY(!m_app->item(QStringLiteral("webSendBusy")));
        QVERIFY(!server().state() || !server().state()->webSendState);
        QVERIFY(!c().read(deviceFullInfoProvider).state().download.value);
        screenshot(QStringLiteral("web-send-error"));

        // Leaving tries the settings' server again; with the port still taken
        // that fails too, and the page goes all the same.
        QVERIFY(m_app->click(QStringLiteral("webSendBack")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("webSendPage")); }, 10000));
        QVERIFY(!server().state());

        // Freed, the port serves again.
        other.close();
        await(server().restartServerFromSettings());
        QVERIFY(server().state());
        QCOMPARE(port(), kTakenPort);
    }
};

int main(int argc, char **argv)
{
    // A network of the test's own (made before any thread exists, so every
    // thread shares it) with one address besides loopback, for the page to list.
    if (unshare(CLONE_NEWNET) == 0)
        std::system(
            "ip link set lo up && ip link add kvr0 type veth peer name kvr1 && ip addr add 192.168.7.5/24 dev kvr0"
            " && ip link set kvr0 up && ip link set kvr1 up");
    QGuiApplication app(argc, argv);
    WebSendScreenTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_web_send_screen.moc"
