// Several instances on test hosts: network namespaces joined by a bridge.
// Needs root and the ip tool; run it inside `unshare -n` so nothing leaves
// the private network.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

bool run(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    p.waitForFinished(10000);
    if (p.exitCode() != 0)
        qWarning() << "ip" << args << p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A peer process in a namespace; collects its output lines.
class Peer {
public:
    Peer(const QString &ns, const QStringList &args)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns,
                                                          QCoreApplication::applicationDirPath() + QStringLiteral("/nearby_peer")}
                                                  + args);
    }
    ~Peer()
    {
        if (qEnvironmentVariableIsSet("KVR_PEER_LOG_DIR")) {
            QFile f(qEnvironmentVariable("KVR_PEER_LOG_DIR") + QStringLiteral("/peer-%1.log").arg(m_process.processId()));
            if (f.open(QIODevice::WriteOnly))
                f.write(m_lines.join(QLatin1Char('\n')).toUtf8());
        }
        m_process.write("quit\n");
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }

    // Waits for a line that starts with `prefix`; answers it, or an empty text.
    QString waitFor(const QString &prefix, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            for (const auto &line : std::as_const(m_lines)) {
                if (line.startsWith(prefix))
                    return line;
            }
            if (timer.elapsed() > timeoutMs)
                return {};
            m_process.waitForReadyRead(50);
            while (m_process.canReadLine())
                m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        }
    }
    bool saw(const QString &prefix) const
    {
        return std::any_of(m_lines.begin(), m_lines.end(), [&](const QString &l) { return l.startsWith(prefix); });
    }
    QStringList lines() const { return m_lines; }

private:
    QProcess m_process;
    QStringList m_lines;
};

} // namespace

class TestNearbyHosts : public QObject {
    Q_OBJECT

    QString m_prefix = QStringLiteral("kvr%1").arg(getpid());
    QStringList m_namespaces;
    QTemporaryDir m_homes;

    QString ns(const QString &name) const { return m_prefix + name; }

private slots:
    void initTestCase()
    {
        if (geteuid() != 0)
            QSKIP("needs root for network namespaces");
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            QSKIP("the ip tool is missing");
        // A switch namespace with a bridge, and hosts a, b and c on 10.77.0.0/24.
        QVERIFY(run({"netns", "add", ns("sw")}));
        m_namespaces << ns("sw");
        QVERIFY(run({"-n", ns("sw"), "link", "add", "br0", "type", "bridge"}));
        QVERIFY(run({"-n", ns("sw"), "link", "set", "br0", "up"}));
        const QStringList hosts{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        for (int i = 0; i < hosts.size(); ++i) {
            const QString host = hosts[i];
            QVERIFY(run({"netns", "add", ns(host)}));
            m_namespaces << ns(host);
            const QString inner = QStringLiteral("v") + host + QString::number(getpid());
            const QString outer = QStringLiteral("p") + host + QString::number(getpid());
            QVERIFY(run({"link", "add", inner, "type", "veth", "peer", "name", outer}));
            QVERIFY(run({"link", "set", inner, "netns", ns(host)}));
            QVERIFY(run({"link", "set", outer, "netns", ns("sw")}));
            QVERIFY(run({"-n", ns("sw"), "link", "set", outer, "master", "br0"}));
            QVERIFY(run({"-n", ns("sw"), "link", "set", outer, "up"}));
            QVERIFY(run({"-n", ns(host), "addr", "add", QStringLiteral("10.77.0.%1/24").arg(i + 1), "dev", inner}));
            QVERIFY(run({"-n", ns(host), "link", "set", inner, "up"}));
            QVERIFY(run({"-n", ns(host), "link", "set", "lo", "up"}));
        }
    }

    void cleanupTestCase()
    {
        for (const auto &name : std::as_const(m_namespaces))
            run({"netns", "del", name});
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
        QVERIFY(second.waitForFinished(5000));
        QCOMPARE(second.exitCode(), 0);
        // With another show token the call is refused.
        second.start(QStringLiteral("ip"), {"netns", "exec", ns("a"),
                                             QCoreApplication::applicationDirPath() + QStringLiteral("/nearby_peer"),
                                             "--home", m_homes.filePath(QStringLiteral("other")), "--call-show"});
        QVERIFY(second.waitForFinished(5000));
        QCOMPARE(second.exitCode(), 1);
    }

    // With its server stopped an instance still learns peers but answers no
    // announcement; a peer whose register request fails answers by UDP, and
    // that answer is not answered again.
    void answersWithoutServer()
    {
        Peer a(ns("a"), {"--home", m_homes.filePath(QStringLiteral("a2")), "--alias", "Quiet", "--no-server"});
        QVERIFY(!a.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        Peer b(ns("b"), {"--home", m_homes.filePath(QStringLiteral("b2")), "--alias", "Loud"});
        QVERIFY(!b.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        QVERIFY(!a.waitFor(QStringLiteral("DEVICE Loud 10.77.0.2"), 3000).isEmpty());
        QVERIFY(!b.waitFor(QStringLiteral("DEVICE Quiet 10.77.0.1"), 3000).isEmpty());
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
