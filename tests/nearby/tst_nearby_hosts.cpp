// Several instances on test hosts: network namespaces joined by a bridge.
// Needs root and the ip tool; run it inside `unshare -n` so nothing leaves
// the private network.

#include "support/host_process.h"
#include "support/test_env.h"
#include "support/test_hosts.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A nearby_peer process on a test host.
class Peer : public kvr::test::HostProcess {
public:
    Peer(const QString &ns, const QStringList &args)
        : HostProcess(ns, QCoreApplication::applicationDirPath() + QStringLiteral("/nearby_peer"), args)
    {
    }
};

} // namespace

class TestNearbyHosts : public QObject {
    Q_OBJECT

    kvr::test::TestHosts m_hosts{QStringLiteral("10.77.0")};
    QTemporaryDir m_homes;

    QString ns(const QString &name) const { return m_hosts.ns(name); }

private slots:
    void initTestCase()
    {
        if (const QString reason = kvr::test::TestHosts::unavailableReason(); !reason.isEmpty())
            KVR_SKIP_MISSING_TOOL(reason);
        // Hosts a, b and c on 10.77.0.0/24, joined by a bridge.
        QVERIFY(m_hosts.create({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    }

    // Two instances find each other by multicast within the announcement
    // rounds and register each other; a third that multicast cannot reach is
    // found by the subnet scan; a second launch asks the running one to show.
    void discovery()
    {
        const QString homeA = m_homes.filePath(QStringLiteral("a"));
        const QString trigger = m_homes.filePath(QStringLiteral("scan-now"));
        Peer a(ns("a"), {"--home", homeA, "--alias", "Alpha", "--scan-trigger", trigger});
        QVERIFY2(!a.waitFor(QStringLiteral("READY 53317"), 10000).isEmpty(), qPrintable(a.lines().mid(std::max<qsizetype>(0, a.lines().size() - 12)).join(QLatin1Char(0x0a))));

        Peer b(ns("b"), {"--home", m_homes.filePath(QStringLiteral("b")), "--alias", "Bravo"});
        QVERIFY(!b.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        // Learned from b's announcement, then answered through b's register route.
        QVERIFY2(!a.waitFor(QStringLiteral("DEVICE Bravo 10.77.0.2"), 3000).isEmpty(), qPrintable(a.lines().mid(std::max<qsizetype>(0, a.lines().size() - 12)).join(QLatin1Char(0x0a))));
        QVERIFY2(!b.waitFor(QStringLiteral("DEVICE Alpha 10.77.0.1"), 3000).isEmpty(), qPrintable(b.lines().join('\n')));
        QVERIFY(!a.waitFor(QStringLiteral("LOG [DISCOVER/UDP] Bravo (10.77.0.2, model: Linux)"), 1000).isEmpty());
        QVERIFY(!a.waitFor(QStringLiteral("LOG [RESPONSE/TCP] Announcement of Bravo (10.77.0.2, model: Linux) via TCP"), 3000).isEmpty());
        QVERIFY(!b.waitFor(QStringLiteral("LOG [DISCOVER/TCP] Received \"/register\" HTTP request: Alpha (10.77.0.1)"), 3000).isEmpty());
        QVERIFY(b.saw(QStringLiteral("LOG [ANNOUNCE/UDP]")));
        // Neither lists itself.
        QVERIFY(!a.saw(QStringLiteral("DEVICE Alpha")));
        QVERIFY(!b.saw(QStringLiteral("DEVICE Bravo")));

        // c announces on another group, so multicast never joins it with a.
        Peer c(ns("c"), {"--home", m_homes.filePath(QStringLiteral("c")), "--alias", "Charlie", "--group", "224.0.0.168"});
        QVERIFY(!c.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        QTest::qWait(3000);
        QVERIFY(!a.saw(QStringLiteral("DEVICE Charlie")));
        QFile(trigger).open(QIODevice::WriteOnly);
        QVERIFY2(!a.waitFor(QStringLiteral("DEVICE Charlie 10.77.0.3"), 15000).isEmpty(), qPrintable(a.lines().mid(std::max<qsizetype>(0, a.lines().size() - 12)).join(QLatin1Char(0x0a))));
        QVERIFY(!a.waitFor(QStringLiteral("LOG [DISCOVER/TCP] Charlie (10.77.0.3, model: Linux)"), 1000).isEmpty());

        // A second launch on a's host, with a's settings, makes a show itself.
        QProcess second;
        second.start(QStringLiteral("ip"), {"netns", "exec", ns("a"),
                                             QCoreApplication::applicationDirPath() + QStringLiteral("/nearby_peer"),
                                             "--home", homeA, "--call-show"});
        QVERIFY(second.waitForFinished(5000 * kvr::test::kTimeScale));
        QCOMPARE(second.exitCode(), 0);
        // With another show token the call is refused.
        second.start(QStringLiteral("ip"), {"netns", "exec", ns("a"),
                                             QCoreApplication::applicationDirPath() + QStringLiteral("/nearby_peer"),
                                             "--home", m_homes.filePath(QStringLiteral("other")), "--call-show"});
        QVERIFY(second.waitForFinished(5000 * kvr::test::kTimeScale));
        QCOMPARE(second.exitCode(), 1);
    }

    // With its server stopped an instance still learns peers but answers no
    // announcement; a peer whose register request fails answers by UDP, and
    // that answer is not answered again.
    void answersWithoutServer()
    {
        // b listens before a starts, so that a's announcement rounds (its
        // first 2.6 s) reach b however slowly a second instance starts.
        Peer b(ns("b"), {"--home", m_homes.filePath(QStringLiteral("b2")), "--alias", "Loud"});
        QVERIFY(!b.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        Peer a(ns("a"), {"--home", m_homes.filePath(QStringLiteral("a2")), "--alias", "Quiet", "--no-server"});
        QVERIFY(!a.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        QVERIFY(!a.waitFor(QStringLiteral("DEVICE Loud 10.77.0.2"), 10000).isEmpty());
        QVERIFY2(!b.waitFor(QStringLiteral("DEVICE Quiet 10.77.0.1"), 10000).isEmpty(), qPrintable(b.tail() + "\n--\n" + a.tail()));
        QVERIFY2(!b.waitFor(QStringLiteral("LOG [RESPONSE/UDP] Announcement of Quiet (10.77.0.1, model: Linux) with UDP because TCP failed"), 5000).isEmpty(),
                 qPrintable(b.lines().join(QLatin1Char(0x0a))));
        a.waitFor(QStringLiteral("never"), 3000); // collect what a logged meanwhile
        QVERIFY(!a.saw(QStringLiteral("LOG [RESPONSE/")));
        // b's UDP answers reached a and were registered there without a reply.
        QVERIFY(a.lines().filter(QStringLiteral("LOG [DISCOVER/UDP] Loud")).size() >= 4);
    }
};

QTEST_GUILESS_MAIN(TestNearbyHosts)
#include "tst_nearby_hosts.moc"
