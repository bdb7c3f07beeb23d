// Own-device trust between instances on test hosts (network namespaces on
// one bridge), signed in to one account on a fake cloud that runs in the
// first instance, and the copy of a LAN transfer between them into both
// devices' cloud history. Needs root and the ip tool; run it inside `unshare -n` so
// nothing leaves the private network.

#include "support/host_process.h"
#include "support/test_hosts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Sends one command to a peer; fails the test unless it answers "ok".
#define PEER(peer, line) QVERIFY2((peer)->command(line).startsWith(QLatin1String("ok")), qPrintable((peer)->tail()))
// The same where the test cannot return (a helper answering a value).
#define PEER_ASK(peer, line) (peer).command(line)

using kvr::test::HostProcess;
using kvr::test::TestHosts;

class TestOwnDevicesHosts : public QObject {
    Q_OBJECT

    TestHosts m_hosts{QStringLiteral("10.86.18")};
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // An instance on the host, over a home of its own for each test (`round`).
    std::unique_ptr<HostProcess> startPeer(const QString &host, const QStringList &extra, const QString &round = {})
    {
        const QString name = host + round;
        QDir().mkpath(path(QStringLiteral("inbox-") + name));
        return std::make_unique<HostProcess>(
            m_hosts.ns(host), QCoreApplication::applicationDirPath() + QStringLiteral("/account_peer"),
            QStringList{QStringLiteral("--home"), path(QStringLiteral("home-") + name), QStringLiteral("--alias"), host,
                        QStringLiteral("--inbox"), path(QStringLiteral("inbox-") + name)} +
                extra);
    }

    // The line the peer reports for `command` with a fresh tag: what follows the tag.
    static QString asked(HostProcess &peer, const QString &command, const QString &report, int tag)
    {
        PEER_ASK(peer, command + QStringLiteral(" %1").arg(tag));
        const QString line = peer.waitFor(QStringLiteral("%1 %2").arg(report).arg(tag), 20000);
        return line.section(QLatin1Char(' '), 2);
    }

    // The fields of the peer's READY line: port, fingerprint, did.
    static QStringList ready(HostProcess &peer)
    {
        const QString line = peer.waitFor(QStringLiteral("READY"), 20000);
        return line.split(QLatin1Char(' ')).mid(1);
    }

    QString file(const QString &name)
    {
        QFile f(path(name));
        if (f.open(QIODevice::WriteOnly))
            f.write("hello " + name.toUtf8());
        return f.fileName();
    }

private slots:
    void initTestCase()
    {
        const QString why = TestHosts::unavailableReason();
        if (!why.isEmpty())
            KVR_SKIP_MISSING_TOOL(why);
        QVERIFY(m_dir.isValid());
        QVERIFY(m_hosts.create({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    }

    void ownDevicesAreKnownByTheirCertificate()
    {
        // a: runs the cloud; b: another device of the account; c: a host
        // that claims b's device id with a certificate of its own. a reads
        // its roster again at once for a certificate it does not name.
        auto a =
            startPeer(QStringLiteral("a"),
                      {QStringLiteral("--serve-cloud"), QStringLiteral("--roster-reread-ms"), QStringLiteral("0")});
        const QString cloudPort = a->waitFor(QStringLiteral("CLOUD"), 20000).section(QLatin1Char(' '), 1);
        QVERIFY2(!cloudPort.isEmpty(), qPrintable(a->tail()));
        const QStringList readyA = ready(*a);
        QVERIFY2(readyA.size() == 3, qPrintable(a->tail()));
        const QString cloud = QStringLiteral("http://%1:%2").arg(m_hosts.ip(QStringLiteral("a")), cloudPort);
        auto b = startPeer(QStringLiteral("b"), {QStringLiteral("--cloud"), cloud});
        QStringList readyB = ready(*b);
        QVERIFY2(readyB.size() == 3, qPrintable(b->tail()));
        auto c = startPeer(QStringLiteral("c"), {QStringLiteral("--cloud"), cloud, QStringLiteral("--did"), readyB[2]});
        const QStringList readyC = ready(*c);
        QVERIFY2(readyC.size() == 3, qPrintable(c->tail()));
        QCOMPARE(readyC[2], readyB[2]);
        QVERIFY(readyC[1] != readyB[1]);

        // Both sign in to the one account, each registering under its own
        // certificate, and see each other in the roster by it.
        PEER(a, QStringLiteral("signin 13800000001 pw-1"));
        QCOMPARE(a->waitFor(QStringLiteral("SIGNIN"), 20000).section(QLatin1Char(' '), 1, 1), QStringLiteral("0"));
        PEER(b, QStringLiteral("signin 13800000001 pw-1"));
        QCOMPARE(b->waitFor(QStringLiteral("SIGNIN"), 20000).section(QLatin1Char(' '), 1, 1), QStringLiteral("0"));
        PEER(b, QStringLiteral("fetch-roster"));
        QCOMPARE(b->waitFor(QStringLiteral("ROSTER"), 20000), QStringLiteral("ROSTER %1=%2").arg(readyA[2], readyA[1]));
        PEER(a, QStringLiteral("fetch-roster"));
        QCOMPARE(a->waitFor(QStringLiteral("ROSTER"), 20000), QStringLiteral("ROSTER %1=%2").arg(readyB[2], readyB[1]));

        const QString ipA = m_hosts.ip(QStringLiteral("a"));
        // b has never reached a. The copier, serving nothing, tries to make
        // itself known to a under b's id with a certificate of its own: the
        // account names another, so a refuses it; its offer over HTTPS,
        // presenting its certificate, is asked (quick-save is off).
        PEER(c, QStringLiteral("stop-server"));
        QVERIFY2(!c->waitFor(QStringLiteral("SERVER stopped"), 20000).isEmpty(), qPrintable(c->tail()));
        PEER(c, QStringLiteral("connect %1 %2 1 c1").arg(ipA, readyA[0]));
        QVERIFY2(c->waitFor(QStringLiteral("CONNECTED c1 "), 20000).startsWith(QLatin1String("CONNECTED c1 failed")),
                 qPrintable(c->tail()));
        PEER(c, QStringLiteral("target %1 %2 1 %3").arg(ipA, readyA[0], readyA[2]));
        PEER(c, QStringLiteral("send ") + file(QStringLiteral("copier-first.txt")));
        QVERIFY2(!a->waitFor(QStringLiteral("OFFER copier-first.txt"), 20000).isEmpty(), qPrintable(a->tail()));
        PEER(a, QStringLiteral("decline"));
        QVERIFY2(c->waitFor(QStringLiteral("SENT copier-first.txt"), 20000).contains(QLatin1String("declined")),
                 qPrintable(c->tail()));
        PEER(a, QStringLiteral("own-device %1 1").arg(readyB[2]));
        QCOMPARE(a->waitFor(QStringLiteral("OWNDEVICE 1"), 20000), QStringLiteral("OWNDEVICE 1 none roster"));

        // b connects (as a person does by address), presenting the
        // certificate the account names: it is a's own device at once, the
        // copier before it standing in nobody's way.
        PEER(b, QStringLiteral("connect %1 %2 1 b1").arg(ipA, readyA[0]));
        QCOMPARE(b->waitFor(QStringLiteral("CONNECTED b1 "), 20000), QStringLiteral("CONNECTED b1 ok"));
        PEER(a, QStringLiteral("own-device %1 2").arg(readyB[2]));
        QCOMPARE(a->waitFor(QStringLiteral("OWNDEVICE 2"), 20000), QStringLiteral("OWNDEVICE 2 %1 %1").arg(readyB[1]));
        PEER(c, QStringLiteral("connect %1 %2 1 c2").arg(ipA, readyA[0]));
        QVERIFY2(c->waitFor(QStringLiteral("CONNECTED c2 "), 20000).startsWith(QLatin1String("CONNECTED c2 failed")),
                 qPrintable(c->tail()));
        PEER(a, QStringLiteral("own-device %1 3").arg(readyB[2]));
        QCOMPARE(a->waitFor(QStringLiteral("OWNDEVICE 3"), 20000), QStringLiteral("OWNDEVICE 3 %1 %1").arg(readyB[1]));
        // Over HTTPS with its own certificate: accepted without asking.
        PEER(b, QStringLiteral("target %1 %2 1 %3").arg(ipA, readyA[0], readyA[2]));
        PEER(b, QStringLiteral("send ") + file(QStringLiteral("own-https.txt")));
        QVERIFY2(a->waitFor(QStringLiteral("RECEIVED own-https.txt"), 20000).size() > 0, qPrintable(a->tail()));
        QVERIFY(!a->saw(QStringLiteral("OFFER own-https.txt")));
        QVERIFY2(b->waitFor(QStringLiteral("SENT own-https.txt"), 20000).contains(QLatin1String("finished")),
                 qPrintable(b->tail()));
        // Both devices copy the transfer into their cloud conversation with
        // the other, as a message of the local network (source 1).
        for (const auto &[peer, other] : {std::pair{a.get(), readyB[2]}, std::pair{b.get(), readyA[2]}}) {
            // Written once the transfer has ended on each side: asked until it is there.
            QString history;
            QDeadlineTimer deadline(20000);
            for (int tag = 0; !history.contains(QLatin1String("own-https.txt")) && !deadline.hasExpired(); ++tag) {
                PEER(peer, QStringLiteral("history %1 %2").arg(other).arg(tag));
                // An empty history's line ends at the tag: the peer's lines come trimmed.
                const QString line = peer->waitFor(QStringLiteral("HISTORY %1").arg(tag), 20000);
                QCOMPARE(line.section(QLatin1Char(' '), 1, 1), QString::number(tag));
                history = line.section(QLatin1Char(' '), 2);
                if (!history.contains(QLatin1String("own-https.txt")))
                    QTest::qWait(200);
            }
            QVERIFY2(history.startsWith(QLatin1String("1 ")) && history.contains(QLatin1String("own-https.txt")),
                     qPrintable(history + QLatin1Char('\n') + peer->tail()));
        }

        // The copier of b's id over HTTPS: asked.
        PEER(c, QStringLiteral("target %1 %2 1 %3").arg(ipA, readyA[0], readyA[2]));
        PEER(c, QStringLiteral("send ") + file(QStringLiteral("copier.txt")));
        QVERIFY2(!a->waitFor(QStringLiteral("OFFER copier.txt"), 20000).isEmpty(), qPrintable(a->tail()));
        PEER(a, QStringLiteral("decline"));
        QVERIFY2(c->waitFor(QStringLiteral("SENT copier.txt"), 20000).contains(QLatin1String("declined")),
                 qPrintable(c->tail()));

        // b makes itself a new certificate: it registers it with the
        // account, and a, whose roster names the old one, reads the roster
        // again when b connects under the new one, and takes it.
        PEER(b, QStringLiteral("reset-certificate"));
        const QString renewed = b->waitFor(QStringLiteral("RESET "), 20000).section(QLatin1Char(' '), 1);
        QVERIFY2(!renewed.isEmpty() && renewed != readyB[1], qPrintable(b->tail()));
        readyB[1] = renewed;
        QString named;
        QDeadlineTimer registered(20000);
        for (int tag = 0; named != readyB[1] && !registered.hasExpired(); ++tag) {
            PEER(a, QStringLiteral("cloud-device %1 %2").arg(readyB[2]).arg(tag));
            named = a->waitFor(QStringLiteral("CLOUDDEVICE %1 ").arg(tag), 20000).section(QLatin1Char(' '), 2);
            if (named != readyB[1])
                QTest::qWait(200);
        }
        QCOMPARE(named, readyB[1]);
        PEER(b, QStringLiteral("connect %1 %2 1 b2").arg(ipA, readyA[0]));
        QCOMPARE(b->waitFor(QStringLiteral("CONNECTED b2 "), 20000), QStringLiteral("CONNECTED b2 ok"));
        PEER(a, QStringLiteral("own-device %1 4").arg(readyB[2]));
        QCOMPARE(a->waitFor(QStringLiteral("OWNDEVICE 4"), 20000), QStringLiteral("OWNDEVICE 4 %1 %1").arg(readyB[1]));
        PEER(b, QStringLiteral("send ") + file(QStringLiteral("own-new-certificate.txt")));
        QVERIFY2(a->waitFor(QStringLiteral("RECEIVED own-new-certificate.txt"), 20000).size() > 0,
                 qPrintable(a->tail()));
        QVERIFY(!a->saw(QStringLiteral("OFFER own-new-certificate.txt")));
        // b's server presents the new certificate since its reset: a's send
        // to its own device there, held to the certificate the account
        // names now, goes over the local network and is taken at once.
        PEER(a, QStringLiteral("target %1 %2 1 %3").arg(m_hosts.ip(QStringLiteral("b")), readyB[0], readyB[2]));
        PEER(a, QStringLiteral("send ") + file(QStringLiteral("to-new-certificate.txt")));
        QVERIFY2(a->waitFor(QStringLiteral("SENT to-new-certificate.txt"), 20000).contains(QLatin1String("finished")),
                 qPrintable(a->tail()));
        QVERIFY2(b->waitFor(QStringLiteral("RECEIVED to-new-certificate.txt"), 20000).size() > 0,
                 qPrintable(b->tail()));
        QVERIFY(!b->saw(QStringLiteral("OFFER to-new-certificate.txt")));

        // b itself over plain HTTP: asked, whatever the roster says.
        PEER(a, QStringLiteral("https off"));
        QVERIFY2(!a->waitFor(QStringLiteral("SERVER plain"), 20000).isEmpty(), qPrintable(a->tail()));
        PEER(b, QStringLiteral("target %1 %2 0 %3").arg(ipA, readyA[0], readyA[2]));
        PEER(b, QStringLiteral("send ") + file(QStringLiteral("own-http.txt")));
        QVERIFY2(!a->waitFor(QStringLiteral("OFFER own-http.txt"), 20000).isEmpty(), qPrintable(a->tail()));
        PEER(a, QStringLiteral("decline"));
        QVERIFY2(b->waitFor(QStringLiteral("SENT own-http.txt"), 20000).contains(QLatin1String("declined")),
                 qPrintable(b->tail()));
        QVERIFY(!QFile::exists(path(QStringLiteral("inbox-a/own-http.txt"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("inbox-a/copier.txt"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("inbox-a/copier-first.txt"))));
        QVERIFY(QFile::exists(path(QStringLiteral("inbox-a/own-https.txt"))));
        QVERIFY(QFile::exists(path(QStringLiteral("inbox-a/own-new-certificate.txt"))));
    }

    // A text under b's device id is b's only with the certificate the
    // account names for b. c, a host claiming b's id with a certificate of
    // its own, writes to a while a has never seen b, and again while b is
    // silent: a keeps both texts marked with c's address, and neither
    // reaches b's conversation in a's account history. b itself then writes
    // from its own address, proven: its text is b's (unmarked, in the
    // history), and c's stay marked.
    void anImpostorsTextIsNeverAnOwnDevicesOwn()
    {
        const QString round = QStringLiteral("-texts");
        auto a = startPeer(QStringLiteral("a"), {QStringLiteral("--serve-cloud")}, round);
        const QString cloudPort = a->waitFor(QStringLiteral("CLOUD"), 20000).section(QLatin1Char(' '), 1);
        QVERIFY2(!cloudPort.isEmpty(), qPrintable(a->tail()));
        const QStringList readyA = ready(*a);
        QVERIFY2(readyA.size() == 3, qPrintable(a->tail()));
        const QString cloud = QStringLiteral("http://%1:%2").arg(m_hosts.ip(QStringLiteral("a")), cloudPort);
        auto b = startPeer(QStringLiteral("b"), {QStringLiteral("--cloud"), cloud}, round);
        const QStringList readyB = ready(*b);
        QVERIFY2(readyB.size() == 3, qPrintable(b->tail()));
        auto c = startPeer(QStringLiteral("c"), {QStringLiteral("--cloud"), cloud, QStringLiteral("--did"), readyB[2]},
                           round);
        QVERIFY2(ready(*c).size() == 3, qPrintable(c->tail()));
        PEER(a, QStringLiteral("signin 13800000001 pw-1"));
        QCOMPARE(a->waitFor(QStringLiteral("SIGNIN"), 20000).section(QLatin1Char(' '), 1, 1), QStringLiteral("0"));
        PEER(b, QStringLiteral("signin 13800000001 pw-1"));
        QCOMPARE(b->waitFor(QStringLiteral("SIGNIN"), 20000).section(QLatin1Char(' '), 1, 1), QStringLiteral("0"));
        PEER(a, QStringLiteral("fetch-roster"));
        QCOMPARE(a->waitFor(QStringLiteral("ROSTER"), 20000), QStringLiteral("ROSTER %1=%2").arg(readyB[2], readyB[1]));

        const QString ipA = m_hosts.ip(QStringLiteral("a"));
        const QString ipC = m_hosts.ip(QStringLiteral("c"));
        int tag = 0;
        const auto writes = [&](HostProcess &peer, const QString &text) {
            PEER(&peer, QStringLiteral("target %1 %2 1 %3").arg(ipA, readyA[0], readyA[2]));
            PEER(&peer, QStringLiteral("text %1 %2").arg(++tag).arg(text));
            QCOMPARE(peer.waitFor(QStringLiteral("TEXTSENT %1 ").arg(tag), 20000),
                     QStringLiteral("TEXTSENT %1 200").arg(tag));
        };
        // a has never seen b.
        writes(*c, QStringLiteral("copier-unseen"));
        QCOMPARE(asked(*a, QStringLiteral("texts ") + readyB[2], QStringLiteral("TEXTS"), ++tag),
                 QStringLiteral("copier-unseen@") + ipC);

        // b, proven, then silent: c writes again.
        PEER(b, QStringLiteral("connect %1 %2 1 b1").arg(ipA, readyA[0]));
        QCOMPARE(b->waitFor(QStringLiteral("CONNECTED b1 "), 20000), QStringLiteral("CONNECTED b1 ok"));
        PEER(b, QStringLiteral("stop-server"));
        QVERIFY2(!b->waitFor(QStringLiteral("SERVER stopped"), 20000).isEmpty(), qPrintable(b->tail()));
        writes(*c, QStringLiteral("copier-silent"));
        // b writes from its own address with its certificate.
        writes(*b, QStringLiteral("from-b"));
        QCOMPARE(asked(*a, QStringLiteral("texts ") + readyB[2], QStringLiteral("TEXTS"), ++tag),
                 QStringLiteral("copier-unseen@%1 | copier-silent@%1 | from-b@-").arg(ipC));

        // a's conversation with b in the account's history holds b's text alone.
        QString history;
        QDeadlineTimer deadline(20000);
        while (!history.contains(QLatin1String("from-b")) && !deadline.hasExpired()) {
            history = asked(*a, QStringLiteral("history ") + readyB[2], QStringLiteral("HISTORY"), ++tag);
            if (!history.contains(QLatin1String("from-b")))
                QTest::qWait(200);
        }
        QCOMPARE(history, QStringLiteral("1 from-b"));
    }
};

QTEST_GUILESS_MAIN(TestOwnDevicesHosts)
#include "tst_own_devices_hosts.moc"
