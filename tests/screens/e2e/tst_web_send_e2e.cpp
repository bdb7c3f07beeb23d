// Web send across the network: a full instance on test host a shares two
// files from its outbox through the web-send page, headless Chromium on test
// host b opens the page, the user on a accepts it, and the browser's
// downloads are byte-identical to the originals.
// Needs root, the ip tool and Chromium; run it inside `unshare -n`.

#include "support/chromium_devtools.h"
#include "support/host_process.h"
#include "support/test_hosts.h"

#include "e2e_support.h"

#include <QStandardPaths>
#include <QTest>

using kvr::test::Chromium;
using kvr::test::HostProcess;
using kvr::test::kPageState;
using kvr::test::TestHosts;
using namespace kvr::test::e2e;

class WebSendE2ETest : public QObject, public PeerHosts {
    Q_OBJECT

public:
    WebSendE2ETest() : PeerHosts(QStringLiteral("10.85.0")) {}

private slots:
    void browserOnAnotherHostDownloads()
    {
        if (const QString reason = TestHosts::unavailableReason(); !reason.isEmpty())
            KVR_SKIP_MISSING_TOOL(reason);
        const QString program = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (program.isEmpty())
            KVR_SKIP_MISSING_TOOL("chromium is not installed (scripts/setup.sh installs it)");
        QVERIFY(foldersValid());
        QVERIFY(m_hosts.create({QStringLiteral("a"), QStringLiteral("b")}));

        writeFile(sourceDir() + QStringLiteral("/夏天的录像.bin"), 6 * 1024 * 1024 + 17, 'x');
        writeFile(sourceDir() + QStringLiteral("/notes.txt"), 1000, 'n');
        const QMap<QString, QByteArray> originals = filesBelow(sourceDir());

        std::unique_ptr<HostProcess> a = startPeer(QStringLiteral("a"), QStringLiteral("Alpha"));
        const QString ready = a->waitFor(QStringLiteral("ready"), 20000);
        QVERIFY2(ready.startsWith(QLatin1String("ready ")), qPrintable(a->tail()));
        const QString url =
            QStringLiteral("http://%1:%2/").arg(m_hosts.ip(QStringLiteral("a")), ready.mid(6).trimmed());

        // The outbox's web share opens the web-send page on a.
        for (const QString &name : originals.keys())
            PEER_OK(*a, QStringLiteral("outbox-add ") + sourceDir() + QLatin1Char('/') + name);
        PEER_OK(*a, QStringLiteral("click headerOutbox"));
        PEER_OK(*a, QStringLiteral("click selectedFilesWebShare"));
        PEER_OK(*a, QStringLiteral("wait webSendRunning"));

        // The browser on b waits until the user on a accepts it.
        Chromium chromium;
        QVERIFY(chromium.start(program, home(QStringLiteral("b")) + QStringLiteral("/chromium"),
                               m_hosts.ns(QStringLiteral("b"))));
        const QString downloads = receiveDir(QStringLiteral("b"));
        QVERIFY(QDir().mkpath(downloads));
        chromium.call("Browser.setDownloadBehavior", {{"behavior", "allow"}, {"downloadPath", downloads}});
        const QString tab = chromium.openTab(url);
        QVERIFY(!tab.isEmpty());
        QVERIFY2(chromium.waitFor(tab, kPageState, QStringLiteral("waiting")), qPrintable(url));
        PEER_OK(*a, QStringLiteral("wait webSendAccept0"));
        PEER_OK(*a, QStringLiteral("waittext ") + m_hosts.ip(QStringLiteral("b"))); // the request came from b
        PEER_OK(*a, QStringLiteral("click webSendAccept0"));

        QVERIFY(chromium.waitFor(tab, kPageState, QStringLiteral("files")));
        chromium.evaluate(tab, "document.querySelectorAll('#files a').forEach(a => a.click()); 'ok'");
        QTRY_VERIFY_WITH_TIMEOUT(filesBelow(downloads) == originals, 30000);
    }
};

QTEST_MAIN(WebSendE2ETest)
#include "tst_web_send_e2e.moc"
