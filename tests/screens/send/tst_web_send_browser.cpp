// The download page in a real browser: headless Chromium, driven through its
// DevTools protocol over a pipe, against the real root view's web-send page
// on loopback (tst_web_send_e2e covers two test hosts). Skipped where
// Chromium is not installed (scripts/setup.sh installs it).
#include "core/navigation/navigator.h"
#include "home/outbox/outbox_entry.h"
#include "core/settings/settings_notifier.h"
#include "nearby/server/server_notifier.h"
#include "support/await_future.h"
#include "support/chromium_devtools.h"
#include "support/qml_app.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kvr;
using kvr::test::await;
using kvr::test::Chromium;
using kvr::test::kPageState;

class WebSendBrowserTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::QmlApp> m_app;
    QTemporaryDir m_dir;
    QString m_program;

    Container &c() { return m_app->container(); }
    ServerNotifier &server() { return c().read(serverProvider); }
    Navigator &nav() { return c().read(navigatorProvider); }
    QString pageUrl() { return QStringLiteral("http://127.0.0.1:%1/").arg(server().state()->port); }

    // With KVR_SCREENSHOT_DIR set, the tab at this viewport size.
    void screenshot(Chromium &chromium, const QString &tab, const QString &name, int width, int height)
    {
        const QByteArray dir = qgetenv("KVR_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        chromium.call("Emulation.setDeviceMetricsOverride",
                      {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", width < 600}}, tab);
        const QJsonObject shot = chromium.call("Page.captureScreenshot", {{"format", "png"}}, tab);
        QFile out(QString::fromUtf8(dir) + "/" + name + ".png");
        if (out.open(QIODevice::WriteOnly))
            out.write(QByteArray::fromBase64(shot.value("data").toString().toLatin1()));
        chromium.call("Emulation.clearDeviceMetricsOverride", {}, tab);
    }

private slots:
    void initTestCase()
    {
        m_program = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (m_program.isEmpty())
            KVR_SKIP_MISSING_TOOL("chromium is not installed (scripts/setup.sh installs it)");
        m_app = std::make_unique<test::QmlApp>();
    }
    void cleanupTestCase() { m_app.reset(); }

    void downloadsInChromium()
    {
        const QString program = m_program;
        c().read(settingsProvider).setPort(53418);
        c().read(settingsProvider).setHttps(false);
        await(server().startServerFromSettings());

        QByteArray big(5 * 1024 * 1024 + 3, Qt::Uninitialized);
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char((i * 131) ^ (i >> 9));
        const QString bigPath = m_dir.filePath(QStringLiteral("source.bin"));
        QFile f(bigPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(big);
        f.close();
        const QString text = QStringLiteral("浏览器收到的一段话");
        OutboxEntry photo;
        photo.name = QStringLiteral("春天的照片.bin");
        photo.fileType = QStringLiteral("other");
        photo.size = big.size();
        photo.path = bigPath;
        OutboxEntry note;
        note.name = QStringLiteral("note.txt");
        note.fileType = QStringLiteral("text");
        note.size = text.toUtf8().size();
        note.isText = true;
        note.text = text;
        const QVariantList files{QVariant::fromValue(photo), QVariant::fromValue(note)};
        nav().push(QStringLiteral("WebSendPage"), {{QStringLiteral("files"), files}});
        QVERIFY(m_app->waitUntil([&] { return m_app->item(QStringLiteral("webSendRunning")) != nullptr; }, 10000));

        Chromium chromium;
        QVERIFY(chromium.start(program, m_dir.filePath(QStringLiteral("profile"))));
        const QString downloads = m_dir.filePath(QStringLiteral("downloads"));
        QDir().mkpath(downloads);
        chromium.call("Browser.setDownloadBehavior", {{"behavior", "allow"}, {"downloadPath", downloads}});

        // Opening the address shows the waiting text until the user accepts.
        const QString tab = chromium.openTab(pageUrl());
        QVERIFY(!tab.isEmpty());
        QVERIFY(chromium.waitFor(tab, kPageState, QStringLiteral("waiting")));
        QCOMPARE(chromium.evaluate(tab, "document.getElementById('status').textContent"),
                 QStringLiteral("等待响应中..."));
        QVERIFY(m_app->waitForItem(QStringLiteral("webSendAccept0")));
        QVERIFY(m_app->click(QStringLiteral("webSendAccept0")));

        // The files, with name and size; both download byte-identical.
        QVERIFY(chromium.waitFor(tab, kPageState, QStringLiteral("files")));
        const QString listed = chromium.evaluate(
            tab,
            "Array.from(document.querySelectorAll('#files tr')).map(r => r.innerText.replace(/\\s+/g, ' ')).join('|')");
        QCOMPARE(listed, QStringLiteral("春天的照片.bin 5.0 MB|note.txt 27 B"));
        chromium.evaluate(tab, "document.querySelectorAll('#files a').forEach(a => a.click()); 'ok'");
        const QString bigSaved = downloads + QStringLiteral("/春天的照片.bin");
        const QString textSaved = downloads + QStringLiteral("/note.txt");
        screenshot(chromium, tab, QStringLiteral("download-page-desktop"), 1280, 800);
        screenshot(chromium, tab, QStringLiteral("download-page-phone"), 390, 844);
        QVERIFY(m_app->waitUntil([&] { return QFileInfo(bigSaved).size() == big.size() && QFile::exists(textSaved); },
                                 20000));
        QFile saved(bigSaved);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll() == big);
        QFile savedText(textSaved);
        QVERIFY(savedText.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(savedText.readAll()), text);

        // A reload keeps the accepted session: the list comes back at once.
        chromium.call("Page.reload", {}, tab);
        QVERIFY(chromium.waitFor(tab, kPageState, QStringLiteral("files")));

        // Another tab (a new browser session) is asked anew; declined, it says so.
        const QString second = chromium.openTab(pageUrl());
        QVERIFY(chromium.waitFor(second, kPageState, QStringLiteral("waiting")));
        QVERIFY(m_app->waitForItem(QStringLiteral("webSendDecline1")));
        QVERIFY(m_app->click(QStringLiteral("webSendDecline1")));
        QVERIFY(chromium.waitFor(second, kPageState, QStringLiteral("rejected")));
        QCOMPARE(chromium.evaluate(second, "document.getElementById('status').textContent"), QStringLiteral("已拒绝"));

        // Left: the server is back from the settings and the page is refused.
        nav().back();
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("webSendPage")); }, 10000));
        QVERIFY(server().state().has_value());
        const QString third = chromium.openTab(pageUrl());
        QVERIFY(chromium.waitFor(third, "document.title", QStringLiteral("403")));
    }

    // Chromium saves every file under its own name, ASCII or not, over HTTP
    // and HTTPS, whether the person clicks its link or opens it; also when
    // it comes from a desktop session whose locale this host does not have
    // (as on the test hosts), where a name that is not ASCII would be saved
    // as "download" by any site (see Chromium::environment).
    void filesKeepTheirNames_data()
    {
        QTest::addColumn<bool>("https");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }
    void filesKeepTheirNames()
    {
        QFETCH(bool, https);
        c().read(settingsProvider).setPort(53419);
        await(server().startServerFromSettings());
        const QStringList names{QStringLiteral("report-2024.txt"), QStringLiteral("甲.txt")};
        QVariantList files;
        for (const QString &name : names) {
            const QString path = m_dir.filePath(QStringLiteral("shared-") + name);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(name.toUtf8() + " bytes\n");
            f.close();
            OutboxEntry entry;
            entry.name = name;
            entry.fileType = QStringLiteral("text");
            entry.size = f.size();
            entry.path = path;
            files << QVariant::fromValue(entry);
        }
        nav().push(QStringLiteral("WebSendPage"), {{QStringLiteral("files"), files}});
        const auto leave = qScopeGuard([&] {
            nav().back();
            m_app->waitUntil([&] { return !m_app->item(QStringLiteral("webSendPage")); }, 10000);
        });
        QVERIFY(m_app->waitUntil([&] { return m_app->item(QStringLiteral("webSendRunning")) != nullptr; }, 10000));
        if (https) {
            QVERIFY(m_app->click(QStringLiteral("webSendEncrypted")));
            QVERIFY(m_app->waitUntil(
                [&] {
                    return server().state() && server().state()->https && server().state()->webSendState &&
                        m_app->item(QStringLiteral("webSendRunning"));
                },
                10000));
        }
        const QString url =
            QStringLiteral("%1://127.0.0.1:%2/").arg(https ? "https" : "http").arg(server().state()->port);

        const QByteArray lang = qgetenv("LANG");
        qputenv("LANG", "zh_CN.UTF-8");
        Chromium chromium;
        // The person accepted the page's own certificate.
        QVERIFY(chromium.start(m_program, m_dir.filePath(QStringLiteral("profile-names")), {},
                               {QStringLiteral("--ignore-certificate-errors")}));
        qputenv("LANG", lang);
        const QString downloads = m_dir.filePath(https ? QStringLiteral("names-https") : QStringLiteral("names-http"));
        QDir().mkpath(downloads);
        chromium.call("Browser.setDownloadBehavior", {{"behavior", "allow"}, {"downloadPath", downloads}});
        const QString tab = chromium.openTab(url);
        QVERIFY(chromium.waitFor(tab, kPageState, QStringLiteral("waiting")));
        QVERIFY(m_app->waitForItem(QStringLiteral("webSendAccept0")));
        QVERIFY(m_app->click(QStringLiteral("webSendAccept0")));
        QVERIFY(chromium.waitFor(tab, kPageState, QStringLiteral("files")));

        // Clicked, as a person does.
        for (int i = 0; i < names.size(); ++i) {
            const QJsonObject box =
                QJsonDocument::fromJson(
                    chromium
                        .evaluate(
                            tab,
                            QStringLiteral(
                                "JSON.stringify(document.querySelectorAll('#files a')[%1].getBoundingClientRect())")
                                .arg(i))
                        .toUtf8())
                    .object();
            for (const char *type : {"mousePressed", "mouseReleased"})
                chromium.call("Input.dispatchMouseEvent",
                              {{"type", type},
                               {"x", box.value("x").toDouble() + 2},
                               {"y", box.value("y").toDouble() + 2},
                               {"button", "left"},
                               {"clickCount", 1}},
                              tab);
        }
        // Chromium names a download in several steps (a reserved name, an
        // intermediate file, the rename): only the whole set under the sent
        // names, each with its bytes, is the end of them.
        const auto saved = [&] { return QDir(downloads).entryList(QDir::Files, QDir::Name); };
        const auto savedAsSent = [&] {
            if (saved() != names)
                return false;
            for (const QString &name : names) {
                QFile f(downloads + QLatin1Char('/') + name);
                if (!f.open(QIODevice::ReadOnly) || f.readAll() != name.toUtf8() + " bytes\n")
                    return false;
            }
            return true;
        };
        QVERIFY2(m_app->waitUntil(savedAsSent, 20000), qPrintable(saved().join(", ")));

        // Opened in a tab of its own (no page, no link attribute): the answer names it.
        const QString opened = m_dir.filePath(https ? QStringLiteral("opened-https") : QStringLiteral("opened-http"));
        QDir().mkpath(opened);
        chromium.call("Browser.setDownloadBehavior", {{"behavior", "allow"}, {"downloadPath", opened}});
        const QString href = chromium.evaluate(tab, "document.querySelectorAll('#files a')[1].href");
        chromium.openTab(href);
        QVERIFY2(m_app->waitUntil([&] { return QFile::exists(opened + QStringLiteral("/甲.txt")); }, 20000),
                 qPrintable(QDir(opened).entryList(QDir::Files).join(", ")));
    }
};

QTEST_MAIN(WebSendBrowserTest)
#include "tst_web_send_browser.moc"
