// Several instances on test hosts: network namespaces joined by a bridge.
// Needs root and the ip tool; run it inside `unshare -n` so nothing leaves
// the private network.

#include "nearby/discovery/announcement_answers.h"
#include "support/host_process.h"
#include "support/test_env.h"
#include "support/test_hosts.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QTest>

#include <memory>

namespace {

// A nearby_peer process on a test host.
class Peer : public kvr::test::HostProcess {
public:
    Peer(const QString &ns, const QStringList &args)
        : HostProcess(ns, QCoreApplication::applicationDirPath() + QStringLiteral("/nearby_peer"), args)
    {}
};

// Counts an instance answers with "count": its known and online devices.
struct Known {
    int known = -1;
    int online = -1;
};

Known knownBy(kvr::test::HostProcess &peer)
{
    const QString answer = peer.command(QStringLiteral("count"), 5000);
    Known k;
    for (const QString &pair : answer.mid(3).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (pair.startsWith(QLatin1String("known=")))
            k.known = pair.mid(6).toInt();
        else if (pair.startsWith(QLatin1String("online=")))
            k.online = pair.mid(7).toInt();
    }
    return k;
}

} // namespace

class TestNearbyHosts : public QObject {
    Q_OBJECT

    static constexpr int kSwarm = 200;
    static constexpr int kForgedSources = 8;
    kvr::test::TestHosts m_hosts{QStringLiteral("10.77.0")};
    QTemporaryDir m_homes;

    QString ns(const QString &name) const { return m_hosts.ns(name); }

    // The swarm of `count` peers on host s, silent (they do not answer
    // announcements), with a listener on the third host's port 9999.
    std::unique_ptr<kvr::test::HostProcess> swarm(int count)
    {
        auto process = std::make_unique<kvr::test::HostProcess>(
            ns(QStringLiteral("s")), QCoreApplication::applicationDirPath() + QStringLiteral("/nearby_swarm"),
            QStringList{"--first", "10.77.0.10", "--count", QString::number(count), "--victim", "10.77.0.250:9999"});
        if (process->waitFor(QStringLiteral("ready"), 20000).isEmpty() ||
            !process->command(QStringLiteral("silent on")).startsWith(QLatin1String("ok")))
            return nullptr;
        return process;
    }

    static QMap<QString, qint64> counters(const QString &answer)
    {
        QMap<QString, qint64> values;
        for (const QString &pair : answer.mid(3).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            values.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1).toLongLong());
        return values;
    }

private slots:
    void initTestCase()
    {
        if (const QString reason = kvr::test::TestHosts::unavailableReason(); !reason.isEmpty())
            KVR_SKIP_MISSING_TOOL(reason);
        // Hosts a, b and c on 10.77.0.0/24, joined by a bridge; s carries
        // the many peers of the swarm (10.77.0.10 and up) and an address
        // that plays a third host (10.77.0.250).
        QVERIFY(m_hosts.create({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("s")}));
        for (int i = 0; i < kSwarm; ++i)
            QVERIFY(m_hosts.addAddress(QStringLiteral("s"), QStringLiteral("10.77.0.%1").arg(10 + i)));
        QVERIFY(m_hosts.addAddress(QStringLiteral("s"), QStringLiteral("10.77.0.250")));
        // Where forged announcements seem to come from: nobody serves there.
        for (int i = 0; i < kForgedSources; ++i)
            QVERIFY(m_hosts.addAddress(QStringLiteral("s"), QStringLiteral("10.77.0.%1").arg(230 + i)));
    }

    // Two instances find each other by multicast within the announcement
    // rounds and register each other; a third that multicast cannot reach is
    // found by the subnet scan; a second launch asks the running one to show.
    void discovery()
    {
        const QString homeA = m_homes.filePath(QStringLiteral("a"));
        const QString trigger = m_homes.filePath(QStringLiteral("scan-now"));
        Peer a(ns("a"), {"--home", homeA, "--alias", "Alpha", "--scan-trigger", trigger});
        QVERIFY2(!a.waitFor(QStringLiteral("READY 53317"), 10000).isEmpty(),
                 qPrintable(a.lines().mid(std::max<qsizetype>(0, a.lines().size() - 12)).join(QLatin1Char(0x0a))));

        Peer b(ns("b"), {"--home", m_homes.filePath(QStringLiteral("b")), "--alias", "Bravo"});
        QVERIFY(!b.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        // Learned from b's announcement, then answered through b's register route.
        QVERIFY2(!a.waitFor(QStringLiteral("DEVICE Bravo 10.77.0.2"), 3000).isEmpty(),
                 qPrintable(a.lines().mid(std::max<qsizetype>(0, a.lines().size() - 12)).join(QLatin1Char(0x0a))));
        QVERIFY2(!b.waitFor(QStringLiteral("DEVICE Alpha 10.77.0.1"), 3000).isEmpty(),
                 qPrintable(b.lines().join('\n')));
        QVERIFY(!a.waitFor(QStringLiteral("LOG [DISCOVER/UDP] Bravo (10.77.0.2, model: Linux)"), 1000).isEmpty());
        QVERIFY(!a.waitFor(QStringLiteral("LOG [RESPONSE/TCP] Announcement of Bravo (10.77.0.2, model: Linux) via TCP"),
                           3000)
                     .isEmpty());
        QVERIFY(!b.waitFor(QStringLiteral("LOG [DISCOVER/TCP] Received \"/register\" HTTP request: Alpha (10.77.0.1)"),
                           3000)
                     .isEmpty());
        QVERIFY(b.saw(QStringLiteral("LOG [ANNOUNCE/UDP]")));
        // Neither lists itself.
        QVERIFY(!a.saw(QStringLiteral("DEVICE Alpha")));
        QVERIFY(!b.saw(QStringLiteral("DEVICE Bravo")));

        // c announces on another group, so multicast never joins it with a.
        Peer c(ns("c"),
               {"--home", m_homes.filePath(QStringLiteral("c")), "--alias", "Charlie", "--group", "224.0.0.168"});
        QVERIFY(!c.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        QTest::qWait(3000);
        QVERIFY(!a.saw(QStringLiteral("DEVICE Charlie")));
        QFile(trigger).open(QIODevice::WriteOnly);
        QVERIFY2(!a.waitFor(QStringLiteral("DEVICE Charlie 10.77.0.3"), 15000).isEmpty(),
                 qPrintable(a.lines().mid(std::max<qsizetype>(0, a.lines().size() - 12)).join(QLatin1Char(0x0a))));
        QVERIFY(!a.waitFor(QStringLiteral("LOG [DISCOVER/TCP] Charlie (10.77.0.3, model: Linux)"), 1000).isEmpty());

        // A second launch on a's host, with a's settings, makes a show itself.
        QProcess second;
        second.start(QStringLiteral("ip"),
                     {"netns", "exec", ns("a"), QCoreApplication::applicationDirPath() + QStringLiteral("/nearby_peer"),
                      "--home", homeA, "--call-show"});
        QVERIFY(second.waitForFinished(5000 * kvr::test::kTimeScale));
        QCOMPARE(second.exitCode(), 0);
        // With another show token the call is refused.
        second.start(QStringLiteral("ip"),
                     {"netns", "exec", ns("a"), QCoreApplication::applicationDirPath() + QStringLiteral("/nearby_peer"),
                      "--home", m_homes.filePath(QStringLiteral("other")), "--call-show"});
        QVERIFY(second.waitForFinished(5000 * kvr::test::kTimeScale));
        QCOMPARE(second.exitCode(), 1);
    }

    // A known device D proves itself only with its certificate (serving
    // HTTPS) or, serving plain HTTP, by its address. A host that names D's id
    // and fingerprint, by datagrams (forged from D's own address, naming other
    // ports, and from its own) or by register from its own address, never
    // takes D over HTTPS; over plain HTTP (where D, serving either, may have
    // gone after switching 加密 off) it moves D only unproven, by register
    // while D is silent, and never with D's clipboard
    // permission; D's own announcement forged at its address while it sleeps
    // takes nothing back (D stays where it is listed, its permission
    // suspended). D coming back is taken at its address within its
    // announcements, whatever is forged meanwhile (also a stream from many
    // addresses that spends every call-back datagrams may ask for, and one
    // from D's own address naming other ports where nobody answers, which
    // keeps D's allowance for its own switches spent while D comes back), and
    // its clipboard with it.
    void aForgedClaimCannotTakeOverAKnownDevice_data()
    {
        QTest::addColumn<bool>("dHttps");
        QTest::newRow("D serves HTTPS") << true;
        QTest::newRow("D serves plain HTTP") << false;
    }
    void aForgedClaimCannotTakeOverAKnownDevice()
    {
        QFETCH(bool, dHttps);
        if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
            KVR_SKIP_MISSING_TOOL("curl is not installed");
        const QString tag = dHttps ? QStringLiteral("https") : QStringLiteral("http");
        QStringList dArgs{"--home", m_homes.filePath(QStringLiteral("claim-d-") + tag), "--alias", "Dee"};
        if (dHttps)
            dArgs << "--https";
        auto d = std::make_unique<Peer>(ns("b"), dArgs);
        QVERIFY(!d->waitFor(QStringLiteral("READY"), 10000).isEmpty());
        Peer a(ns("a"), {"--home", m_homes.filePath(QStringLiteral("claim-a-") + tag), "--alias", "Victim"});
        QVERIFY(!a.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        QElapsedTimer sinceAStarted;
        sinceAStarted.start();
        QVERIFY2(!a.waitFor(QStringLiteral("DEVICE Dee 10.77.0.2"), 5000).isEmpty(), qPrintable(a.tail()));
        const QString who = d->command(QStringLiteral("whoami"));
        const QString did = who.section(QStringLiteral("did="), 1).section(QLatin1Char(' '), 0, 0);
        const QString fingerprint = who.section(QStringLiteral("fingerprint="), 1).section(QLatin1Char(' '), 0, 0);
        QVERIFY(!did.isEmpty() && !fingerprint.isEmpty());
        const QString known = QStringLiteral("ok ip=10.77.0.2 port=53317 https=%1").arg(int(dHttps));
        QCOMPARE(a.command(QStringLiteral("device ") + did), known);
        QCOMPARE(a.command(QStringLiteral("allow ") + did), QStringLiteral("ok"));

        const auto record = [&](int port, const QString &protocol) {
            return QJsonObject{{"did", did},
                               {"alias", "Dee"},
                               {"version", "2.0"},
                               {"deviceType", "desktop"},
                               {"fingerprint", fingerprint},
                               {"port", port},
                               {"protocol", protocol}};
        };
        // A POST to a's route from `from` on host `host`: its status.
        const auto post = [&](const QString &host, const QString &from, const QString &route, const QJsonObject &body) {
            QProcess curl;
            curl.start(QStringLiteral("ip"),
                       {"netns", "exec", ns(host), "curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--interface",
                        from, "-m", "10", "-H", "content-type: application/json", "--data-binary",
                        QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)),
                        "http://10.77.0.1:53317/api/corvane/v2/" + route});
            curl.waitForFinished(15000 * kvr::test::kTimeScale);
            return QString::fromUtf8(curl.readAllStandardOutput()).toInt();
        };
        // D's register record, sent from 10.77.0.11 (host s).
        const auto claim = [&](const QString &protocol) {
            return post(QStringLiteral("s"), QStringLiteral("10.77.0.11"), QStringLiteral("register"),
                        record(53317, protocol));
        };
        // A clipboard content as D's, from D's address (host b) or the attacker's.
        const auto clipboardFrom = [&](const QString &from, const QString &text) {
            const QJsonObject body{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                   {"messageType", 2},
                                   {"data", QString::fromLatin1(text.toUtf8().toBase64())},
                                   {"senderAlias", "Dee"},
                                   {"senderDeviceId", did},
                                   {"receiverAlias", "Victim"},
                                   {"receiverDeviceId", "x"},
                                   {"status", 0},
                                   {"timestamp", "2025-05-01T10:00:00.000"},
                                   {"base64Encoded", true}};
            return post(from == QLatin1String("10.77.0.2") ? QStringLiteral("b") : QStringLiteral("s"), from,
                        QStringLiteral("sync-clipboard"), body);
        };
        // Datagrams from `from` (sent out of host s), naming D at `port`.
        const auto forge = [&](const QString &from, int port, const QString &protocol, int count = 1) {
            QJsonObject datagram = record(port, protocol);
            datagram.insert("announcement", false);
            QProcess udp;
            udp.start(QStringLiteral("ip"),
                      {"netns", "exec", ns("s"), QCoreApplication::applicationDirPath() + QStringLiteral("/udp_forge"),
                       "--from", from, "--via", "10.77.0.11", "--count", QString::number(count), "--payload",
                       QString::fromUtf8(QJsonDocument(datagram).toJson(QJsonDocument::Compact))});
            return udp.waitForFinished(5000 * kvr::test::kTimeScale) && udp.exitCode() == 0;
        };
        const auto refusedDatagrams = [&] {
            return a.command(QStringLiteral("logcount Registering a discovered device failed")).mid(3).toInt();
        };
        QCOMPARE(clipboardFrom(QStringLiteral("10.77.0.2"), QStringLiteral("from Dee")), 200);
        QTRY_COMPARE(a.command(QStringLiteral("clipboard")), QStringLiteral("ok from Dee"));

        d.reset(); // D sleeps
        // Forged from D's own address naming other ports and the other
        // scheme, and from the attacker's address: none moves D.
        const int before = refusedDatagrams();
        QVERIFY(forge(QStringLiteral("10.77.0.2"), 9, QStringLiteral("http")));
        QVERIFY(forge(QStringLiteral("10.77.0.2"), 53318, tag));
        QVERIFY(forge(QStringLiteral("10.77.0.11"), 53317, tag));
        QTRY_VERIFY2(refusedDatagrams() >= before + 3, qPrintable(a.command(QStringLiteral("device ") + did)));
        QCOMPARE(a.command(QStringLiteral("device ") + did), known);

        // By register from its own address over HTTPS (its certificate is
        // not D's) nobody moves D; over plain HTTP, where nothing can be
        // proven (D may have switched 加密 off as it moved), D moves
        // unproven: without D's clipboard permission.
        QCOMPARE(claim(QStringLiteral("https")), 409);
        QCOMPARE(a.command(QStringLiteral("device ") + did), known);
        QCOMPARE(claim(QStringLiteral("http")), 200);
        QCOMPARE(a.command(QStringLiteral("device ") + did), QStringLiteral("ok ip=10.77.0.11 port=53317 https=0"));
        QCOMPARE(clipboardFrom(QStringLiteral("10.77.0.11"), QStringLiteral("from the attacker")), 201);
        QCOMPARE(a.command(QStringLiteral("clipboard")), QStringLiteral("ok from Dee"));
        const QString listed = a.command(QStringLiteral("device ") + did);
        const QString suspended = QStringLiteral("ok 1");
        QCOMPARE(a.command(QStringLiteral("suspended ") + did), suspended);

        // D's own announcement, forged at its address while D sleeps, takes
        // nothing back: where D was moved, its call-back there finds nobody.
        const int beforeReturn = refusedDatagrams();
        QVERIFY(forge(QStringLiteral("10.77.0.2"), 53317, tag));
        QTRY_VERIFY2(refusedDatagrams() > beforeReturn, qPrintable(a.command(QStringLiteral("device ") + did)));
        QCOMPARE(a.command(QStringLiteral("device ") + did), listed);
        QCOMPARE(a.command(QStringLiteral("suspended ") + did), suspended);

        // D comes back while D's own announcement and other ports at its
        // address are forged before it starts and after, and a stream of
        // datagrams naming D from many other addresses spends whatever
        // call-backs datagrams may ask for.
        const auto forgeAtD = [&] {
            return forge(QStringLiteral("10.77.0.2"), 53317, tag) && forge(QStringLiteral("10.77.0.2"), 9, tag, 3) &&
                forge(QStringLiteral("10.77.0.2"), 53318, tag, 3);
        };
        QJsonObject streamed = record(9, tag);
        streamed.insert("announcement", false);
        QProcess stream;
        stream.start(QStringLiteral("ip"),
                     {"netns", "exec", ns("s"), QCoreApplication::applicationDirPath() + QStringLiteral("/udp_forge"),
                      "--from", "10.77.0.20", "--sources", "100", "--via", "10.77.0.11", "--interval-ms", "2",
                      "--count", "15000", "--payload",
                      QString::fromUtf8(QJsonDocument(streamed).toJson(QJsonDocument::Compact))});
        QVERIFY(stream.waitForStarted());
        // Other ports of D's address, where connections are let in and never
        // answered, named from there 2.5 times a second (within what one
        // source may send): D's switches there wait for call-backs that hang,
        // one at a time, and its allowance for them stays spent.
        QProcess hang;
        hang.start(QStringLiteral("ip"),
                   {"netns", "exec", ns("b"), QCoreApplication::applicationDirPath() + QStringLiteral("/tcp_silent"),
                    "--address", "10.77.0.2", "--ports", "40001,40002,40003,40004,40005,40006"});
        QVERIFY(hang.waitForReadyRead(5000 * kvr::test::kTimeScale));
        QVERIFY2(hang.readAllStandardOutput().contains("ready"), hang.readAllStandardError().constData());
        QJsonObject hanging = record(40001, tag);
        hanging.insert("announcement", false);
        QProcess switches;
        switches.start(QStringLiteral("ip"),
                       {"netns", "exec", ns("s"), QCoreApplication::applicationDirPath() + QStringLiteral("/udp_forge"),
                        "--from", "10.77.0.2", "--ports", "6", "--via", "10.77.0.11", "--interval-ms", "400", "--count",
                        "1000", "--payload", QString::fromUtf8(QJsonDocument(hanging).toJson(QJsonDocument::Compact))});
        QVERIFY(switches.waitForStarted());
        const auto switchesRefused = [&] {
            return a.command(QStringLiteral("logcount name other endpoints of Dee")).mid(3).toInt();
        };
        QTRY_VERIFY_WITH_TIMEOUT(switchesRefused() > 0, 10000 * kvr::test::kTimeScale);
        QVERIFY(forgeAtD());
        // D comes back after a's own announcement rounds are over (D would
        // otherwise answer them over a connection).
        QTest::qWait(std::max<qint64>(0, 3000 * kvr::test::kTimeScale - sinceAStarted.elapsed()));
        const int refusedBeforeD = switchesRefused();
        d = std::make_unique<Peer>(ns("b"), dArgs);
        QVERIFY(!d->waitFor(QStringLiteral("READY"), 10000).isEmpty());
        QVERIFY(forgeAtD());
        QTRY_COMPARE_WITH_TIMEOUT(a.command(QStringLiteral("device ") + did), known, 5000 * kvr::test::kTimeScale);
        // D's allowance for its own switches was spent as it came back.
        QVERIFY(switchesRefused() > refusedBeforeD);
        for (QProcess *forger : {&stream, &switches, &hang}) {
            forger->kill();
            forger->waitForFinished();
        }
        QCOMPARE(clipboardFrom(QStringLiteral("10.77.0.2"), QStringLiteral("from Dee again")), 200);
        QTRY_COMPARE(a.command(QStringLiteral("clipboard")), QStringLiteral("ok from Dee again"));
        QCOMPARE(clipboardFrom(QStringLiteral("10.77.0.11"), QStringLiteral("from the attacker")), 201);
        QCOMPARE(claim(QStringLiteral("https")), 409);
        QCOMPARE(claim(QStringLiteral("http")), 409);
        QCOMPARE(a.command(QStringLiteral("device ") + did), known);
        QCOMPARE(a.command(QStringLiteral("clipboard")), QStringLiteral("ok from Dee again"));
    }

    // A kept device's texts stay its own. b (its clipboard allowed on a)
    // writes three texts, strangers (devices a knows nothing of, on host s)
    // fill what strangers may keep, then b gets a new address (a new lease,
    // on plain HTTP, where nothing proves it) and writes again: a marks that
    // text and keeps all four; more strangers' texts then take the marked
    // one, a stranger's as it could not be proven, never b's three.
    void aKeptDevicesTextsOutliveItsMoveAndStrangers()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
            KVR_SKIP_MISSING_TOOL("curl is not installed");
        Peer b(ns("b"), {"--home", m_homes.filePath(QStringLiteral("kept-b")), "--alias", "Kept"});
        QVERIFY(!b.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        Peer a(ns("a"),
               {"--home", m_homes.filePath(QStringLiteral("kept-a")), "--alias", "Keeper", "--stranger-texts", "20"});
        QVERIFY(!a.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        QVERIFY2(!a.waitFor(QStringLiteral("DEVICE Kept 10.77.0.2"), 5000).isEmpty(), qPrintable(a.tail()));
        const auto didOf = [](kvr::test::HostProcess &peer) {
            return peer.command(QStringLiteral("whoami"))
                .section(QStringLiteral("did="), 1)
                .section(QLatin1Char(' '), 0, 0);
        };
        const QString didA = didOf(a);
        const QString didB = didOf(b);
        QCOMPARE(a.command(QStringLiteral("allow ") + didB), QStringLiteral("ok"));

        // A text to a from `from` on host `host`, as `did` sends it: its status.
        int sent = 0;
        const auto text = [&](const QString &host, const QString &from, const QString &did, const QString &id) {
            const QJsonObject body{{"id", id},
                                   {"messageType", 1},
                                   {"data", "hello " + id},
                                   {"senderAlias", "someone"},
                                   {"senderDeviceId", did},
                                   {"receiverAlias", "Keeper"},
                                   {"receiverDeviceId", didA},
                                   {"status", 0},
                                   {"timestamp",
                                    QDateTime::fromSecsSinceEpoch(1746000000 + ++sent)
                                        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))}};
            QProcess curl;
            curl.start(QStringLiteral("ip"),
                       {"netns", "exec", ns(host), "curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--interface",
                        from, "-m", "10", "-H", "content-type: application/json", "--data-binary",
                        QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)),
                        "http://10.77.0.1:53317/api/corvane/v2/direct-message"});
            curl.waitForFinished(15000 * kvr::test::kTimeScale);
            return QString::fromUtf8(curl.readAllStandardOutput()).toInt();
        };
        const auto strangersWrite = [&](int first, int count) {
            for (int i = first; i < first + count; ++i)
                QCOMPARE(text(QStringLiteral("s"), QStringLiteral("10.77.0.%1").arg(10 + i % 100),
                              QStringLiteral("did-stranger-%1").arg(i), QStringLiteral("s%1").arg(i)),
                         200);
        };
        for (int i = 0; i < 3; ++i)
            QCOMPARE(text(QStringLiteral("b"), QStringLiteral("10.77.0.2"), didB, QStringLiteral("own-%1").arg(i)),
                     200);
        strangersWrite(0, 20);
        QCOMPARE(a.command(QStringLiteral("texts ") + didB), QStringLiteral("ok own-0@- own-1@- own-2@-"));

        const QString leased = QStringLiteral("10.77.0.240");
        QVERIFY(m_hosts.replaceAddress(QStringLiteral("b"), leased));
        auto restore =
            qScopeGuard([this] { m_hosts.replaceAddress(QStringLiteral("b"), QStringLiteral("10.77.0.2")); });
        QTRY_COMPARE_WITH_TIMEOUT(a.command(QStringLiteral("device ") + didB),
                                  QStringLiteral("ok ip=%1 port=53317 https=0").arg(leased), 15000);
        QCOMPARE(a.command(QStringLiteral("suspended ") + didB), QStringLiteral("ok 1"));
        QCOMPARE(text(QStringLiteral("b"), leased, didB, QStringLiteral("moved")), 200);
        QCOMPARE(a.command(QStringLiteral("texts ") + didB),
                 QStringLiteral("ok own-0@- own-1@- own-2@- moved@") + leased);

        strangersWrite(20, 20);
        QCOMPARE(a.command(QStringLiteral("texts ") + didB), QStringLiteral("ok own-0@- own-1@- own-2@-"));
    }

    // A connection kept alive from an address this device no longer holds
    // is not reused, however long before the network state reads the
    // addresses again (here once a minute): right after b takes a new
    // address, its next request to a goes out from there and is answered,
    // where the kept one would have waited out its time-out.
    void aConnectionKeptFromAnAddressGoneIsNotReused()
    {
        Peer a(ns("a"), {"--home", m_homes.filePath(QStringLiteral("kept-a")), "--alias", "Serving"});
        QVERIFY(!a.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        Peer b(ns("b"),
               {"--home", m_homes.filePath(QStringLiteral("kept-b")), "--alias", "Moving", "--no-server",
                "--network-watch-ms", "60000"});
        QVERIFY(!b.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        const QString info = QStringLiteral("get http://10.77.0.1:53317/api/corvane/v2/info");
        QCOMPARE(b.command(info), QStringLiteral("ok 200"));
        QCOMPARE(b.command(info), QStringLiteral("ok 200"));

        QVERIFY(m_hosts.replaceAddress(QStringLiteral("b"), QStringLiteral("10.77.0.241")));
        const auto restore =
            qScopeGuard([this] { m_hosts.replaceAddress(QStringLiteral("b"), QStringLiteral("10.77.0.2")); });
        QCOMPARE(b.command(info), QStringLiteral("ok 200"));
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
        QVERIFY2(!b.waitFor(QStringLiteral("DEVICE Quiet 10.77.0.1"), 10000).isEmpty(),
                 qPrintable(b.tail() + "\n--\n" + a.tail()));
        QVERIFY2(
            !b.waitFor(
                  QStringLiteral(
                      "LOG [RESPONSE/UDP] Announcement of Quiet (10.77.0.1, model: Linux) with UDP because TCP failed"),
                  5000)
                 .isEmpty(),
            qPrintable(b.lines().join(QLatin1Char(0x0a))));
        a.waitFor(QStringLiteral("never"), 3000); // collect what a logged meanwhile
        QVERIFY(!a.saw(QStringLiteral("LOG [RESPONSE/")));
        // b's UDP answer (one for the three rounds of a's announcement)
        // reached a and was registered there without a reply.
        QVERIFY(a.lines().filter(QStringLiteral("LOG [DISCOVER/UDP] Loud")).size() >= 1);
    }

    // 200 peers announce at once, in three rounds, while the instance's main
    // thread is held for 3 s: every datagram is read meanwhile and every
    // peer is known afterwards; each peer is answered once (not once per
    // round), and only a few answers run at once.
    void manyPeersAnnounceAtOnce()
    {
        auto peers = swarm(kSwarm);
        QVERIFY(peers);
        Peer a(ns("a"), {"--home", m_homes.filePath(QStringLiteral("many")), "--alias", "Many"});
        QVERIFY(!a.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        QTest::qWait(3000); // its own announcement rounds are over
        QCOMPARE(knownBy(a).known, 0);

        QVERIFY(peers->command(QStringLiteral("reset")).startsWith(QLatin1String("ok")));
        a.send(QStringLiteral("busy 3000"));
        QTest::qWait(200);
        QVERIFY(peers->command(QStringLiteral("announce")).startsWith(QLatin1String("ok")));
        QVERIFY(!a.waitFor(QStringLiteral("ok busy-done"), 10000).isEmpty());
        QElapsedTimer waited;
        waited.start();
        Known k;
        while ((k = knownBy(a)).online < kSwarm && waited.elapsed() < 5000)
            QTest::qWait(200);
        QCOMPARE(k.online, kSwarm);
        QCOMPARE(k.known, kSwarm);

        QMap<QString, qint64> seen;
        while (waited.elapsed() < 10000) {
            seen = counters(peers->command(QStringLiteral("stats")));
            if (seen.value(QStringLiteral("callbackRegister")) >= kSwarm)
                break;
            QTest::qWait(200);
        }
        QTest::qWait(3000); // any later answer would arrive by now
        seen = counters(peers->command(QStringLiteral("stats")));
        QCOMPARE(seen.value(QStringLiteral("callbackRegister")), qint64(kSwarm));
        QVERIFY2(seen.value(QStringLiteral("maxOpenIncoming")) <= 8,
                 qPrintable(QString::number(seen.value(QStringLiteral("maxOpenIncoming")))));
    }

    // An instance starts among 200 peers that answer every announcement at
    // once (a burst of 200 register requests a round): every answer is
    // taken, none refused or dropped. It announces in one series of three
    // rounds as its listener starts, naming its addresses: its first reading
    // of the addresses, 5 s on as in the program, finds those the start
    // announced from and announces nothing more.
    void aStartAmongAnsweringPeersIsAnsweredByAll()
    {
        auto peers = swarm(kSwarm);
        QVERIFY(peers);
        QVERIFY(peers->command(QStringLiteral("silent off")).startsWith(QLatin1String("ok")));
        QVERIFY(peers->command(QStringLiteral("reset")).startsWith(QLatin1String("ok")));
        Peer a(ns("a"),
               {"--home", m_homes.filePath(QStringLiteral("start-among")), "--alias", "Among", "--network-watch-ms",
                "5000"});
        QVERIFY(!a.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        const auto logged = [&a](const QString &text) {
            return a.command(QStringLiteral("logcount ") + text).mid(3).toInt();
        };
        QVERIFY(QTest::qWaitFor([&] { return logged(QStringLiteral("detected ip changed")) > 0; }, 20000));
        QCOMPARE(logged(QStringLiteral("These addresses were announced already")), 1);
        Known k;
        QVERIFY2(QTest::qWaitFor([&] { return (k = knownBy(a)).online == kSwarm; }, 20000),
                 qPrintable(QString::number(k.online)));

        // Every register the series drew is over, answered or not.
        const auto finished = [](const QMap<QString, qint64> &seen) {
            qint64 over = 0;
            for (auto it = seen.begin(); it != seen.end(); ++it) {
                if (it.key().startsWith(QLatin1String("registersAnswered")) ||
                    it.key().startsWith(QLatin1String("registersRefused")) ||
                    it.key().startsWith(QLatin1String("registersUn")))
                    over += it.value();
            }
            return over;
        };
        QMap<QString, qint64> seen;
        QVERIFY(QTest::qWaitFor(
            [&] {
                seen = counters(peers->command(QStringLiteral("stats")));
                return seen.value(QStringLiteral("registersSent")) >= 3 * kSwarm &&
                    finished(seen) == seen.value(QStringLiteral("registersSent"));
            },
            30000));
        QCOMPARE(seen.value(QStringLiteral("announcementsSeen")), qint64(3));
        // Each names the addresses it went out from, the start's before the
        // first reading of them too.
        QCOMPARE(seen.value(QStringLiteral("announcementsNamingAddresses")), qint64(3));
        QCOMPARE(seen.value(QStringLiteral("registersSent")), qint64(3 * kSwarm));
        for (auto it = seen.begin(); it != seen.end(); ++it)
            QVERIFY2(!it.key().startsWith(QLatin1String("registersRefused")) &&
                         !it.key().startsWith(QLatin1String("registersUn")),
                     qPrintable(QStringLiteral("%1=%2").arg(it.key()).arg(it.value())));
        QCOMPARE(seen.value(QStringLiteral("registersAnswered2s")) +
                     seen.value(QStringLiteral("registersAnsweredLate")),
                 qint64(3 * kSwarm));
    }

    // A flood of announcements, each from a new fake device, from one
    // address that names a port of that (third) host: the instance keeps
    // answering, takes only a few of the devices, and connects to that
    // port only a few times.
    void floodOfNewDevicesIsBounded()
    {
        auto peers = swarm(1);
        QVERIFY(peers);
        Peer a(ns("a"), {"--home", m_homes.filePath(QStringLiteral("flood")), "--alias", "Flooded"});
        QVERIFY(!a.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        QTest::qWait(3000);
        const int before = knownBy(a).known;

        QVERIFY(peers->command(QStringLiteral("flood 400 100 10.77.0.250 9999")).startsWith(QLatin1String("ok")));
        QElapsedTimer flood;
        flood.start();
        while (flood.elapsed() < 5000) {
            QElapsedTimer asked;
            asked.start();
            QVERIFY(knownBy(a).known >= 0);
            QVERIFY2(asked.elapsed() < 2000, qPrintable(QString::number(asked.elapsed())));
            QTest::qWait(200);
        }
        QTest::qWait(2000);
        const Known after = knownBy(a);
        QVERIFY2(after.known - before <= 6, qPrintable(QString::number(after.known - before)));
        const auto seen = counters(peers->command(QStringLiteral("stats")));
        QCOMPARE(seen.value(QStringLiteral("datagramsSent")), qint64(400));
        QVERIFY2(seen.value(QStringLiteral("victimConnections")) <= 3,
                 qPrintable(QString::number(seen.value(QStringLiteral("victimConnections")))));
    }

    // A device shows online only while it answers: asked every 10 s here
    // (30 s in the program), one whose link went down (no answer, twice) and
    // one that quit (connection refused) leave the online set, one that
    // keeps answering stays, and one that starts again is online again.
    void devicesThatStopAnsweringGoOffline()
    {
        Peer a(
            ns("a"),
            {"--home", m_homes.filePath(QStringLiteral("presence-a")), "--alias", "Watcher", "--presence-ms", "10000"});
        QVERIFY(!a.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        const QStringList bArgs{"--home", m_homes.filePath(QStringLiteral("presence-b")), "--alias", "Steady"};
        auto b = std::make_unique<Peer>(ns("b"), bArgs);
        Peer c(ns("c"), {"--home", m_homes.filePath(QStringLiteral("presence-c")), "--alias", "Unplugged"});
        QVERIFY(!b->waitFor(QStringLiteral("READY"), 10000).isEmpty());
        QVERIFY(!c.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        const auto didOf = [](kvr::test::HostProcess &peer) {
            return peer.command(QStringLiteral("whoami"))
                .section(QStringLiteral("did="), 1)
                .section(QLatin1Char(' '), 0, 0);
        };
        const QString bDid = didOf(*b);
        const QString cDid = didOf(c);
        const auto online = [&](const QString &did) { return a.command(QStringLiteral("online ") + did); };
        QVERIFY2(kvr::test::waitUntil([&] { return online(bDid) == "ok 1" && online(cDid) == "ok 1"; }),
                 qPrintable(a.tail()));
        // Each answered a's answer to its announcement: the watch asks them.
        for (const QString &alias : {QStringLiteral("Steady"), QStringLiteral("Unplugged")})
            QVERIFY(!a.waitFor(QStringLiteral("LOG [RESPONSE/TCP] Announcement of ") + alias, 10000).isEmpty());

        // c's link goes down: nothing it sends or is sent to it arrives.
        QVERIFY(m_hosts.setLinkUp(QStringLiteral("c"), false));
        const auto relink = qScopeGuard([&] { m_hosts.setLinkUp(QStringLiteral("c"), true); });
        QVERIFY2(kvr::test::waitUntil([&] { return online(cDid) == "ok 0"; }, 60000), qPrintable(a.tail()));
        // b was asked in the same rounds and answered.
        QCOMPARE(online(bDid), QStringLiteral("ok 1"));
        QCOMPARE(knownBy(a).online, 1);

        // b quits: its port refuses.
        b.reset();
        QVERIFY2(kvr::test::waitUntil([&] { return online(bDid) == "ok 0"; }, 60000), qPrintable(a.tail()));
        QCOMPARE(knownBy(a).online, 0);

        // b starts again and registers: online again.
        b = std::make_unique<Peer>(ns("b"), bArgs);
        QVERIFY(!b->waitFor(QStringLiteral("READY"), 10000).isEmpty());
        QVERIFY2(kvr::test::waitUntil([&] { return online(bDid) == "ok 1"; }), qPrintable(a.tail()));
    }

    // Two devices online to each other; one's link goes down for a minute (its
    // cable out): each takes the other off the online set meanwhile. As the
    // link comes back, both show each other online again within seconds, by
    // themselves (no rescan). The devices online are asked every 15 s here
    // (30 s in the program), so that each misses two answers within the
    // minute.
    void onlineAgainOnceALinkIsBack()
    {
        const QStringList common{"--presence-ms", "15000"};
        Peer a(ns("a"), QStringList{"--home", m_homes.filePath(QStringLiteral("drop-a")), "--alias", "Stays"} + common);
        QVERIFY(!a.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        Peer b(ns("b"), QStringList{"--home", m_homes.filePath(QStringLiteral("drop-b")), "--alias", "Drops"} + common);
        QVERIFY(!b.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        const auto didOf = [](kvr::test::HostProcess &peer) {
            return peer.command(QStringLiteral("whoami"))
                .section(QStringLiteral("did="), 1)
                .section(QLatin1Char(' '), 0, 0);
        };
        const QString aDid = didOf(a);
        const QString bDid = didOf(b);
        const auto bothOnline = [&](const QString &state) {
            return a.command(QStringLiteral("online ") + bDid) == state &&
                b.command(QStringLiteral("online ") + aDid) == state;
        };
        QVERIFY2(kvr::test::waitUntil([&] { return bothOnline(QStringLiteral("ok 1")); }),
                 qPrintable(a.tail() + "\n--\n" + b.tail()));
        // Each answered the other over a connection (b's announcement was
        // answered by a's register request, which b answered): the presence
        // watch asks devices known so.
        QVERIFY(!a.waitFor(QStringLiteral("LOG [RESPONSE/TCP] Announcement of Drops"), 10000).isEmpty());

        // A minute of real time without the link.
        QElapsedTimer down;
        down.start();
        QVERIFY(m_hosts.setLinkUp(QStringLiteral("b"), false));
        auto relink = qScopeGuard([&] { m_hosts.setLinkUp(QStringLiteral("b"), true); });
        const auto states = [&] {
            return QStringLiteral("a sees b: %1, b sees a: %2; offline on a: %3, on b: %4")
                .arg(a.command(QStringLiteral("online ") + bDid), b.command(QStringLiteral("online ") + aDid),
                     a.command(QStringLiteral("logcount no longer answers")),
                     b.command(QStringLiteral("logcount no longer answers")));
        };
        QVERIFY2(kvr::test::waitUntil([&] { return bothOnline(QStringLiteral("ok 0")); }, 60000), qPrintable(states()));
        QVERIFY(kvr::test::waitUntil([&] { return down.elapsed() >= 60000; }, 60000));
        relink.dismiss();
        QVERIFY(m_hosts.setLinkUp(QStringLiteral("b"), true));
        QElapsedTimer back;
        back.start();
        QVERIFY2(kvr::test::waitUntil([&] { return bothOnline(QStringLiteral("ok 1")); }),
                 qPrintable(a.tail() + "\n--\n" + b.tail()));
        qInfo("both online again %lld ms after the link came back", back.elapsed());
    }

    // Forged announcements from addresses where nobody serves (8 of them,
    // 40 devices each, every 5 s, for 40 s; the presence watch asking every
    // 2 s): counted off the wire, the connection attempts aimed at each of
    // those addresses stay within what announcements may make this device
    // call there (a few at once, then one every 20 s), whatever the number
    // of devices named there.
    void forgedAnnouncementsMakeFewCallsToWhereTheySeemToComeFrom()
    {
        kvr::test::HostProcess counter(ns(QStringLiteral("s")),
                                       QCoreApplication::applicationDirPath() + QStringLiteral("/syn_count"), {});
        QVERIFY(!counter.waitFor(QStringLiteral("ready"), 10000).isEmpty());
        Peer a(
            ns("a"),
            {"--home", m_homes.filePath(QStringLiteral("reflect")), "--alias", "Reflector", "--presence-ms", "2000"});
        QVERIFY(!a.waitFor(QStringLiteral("READY"), 10000).isEmpty());

        constexpr int kIds = 40 * kForgedSources;
        constexpr int kRounds = 8;
        const QJsonObject datagram{{"did", "forged-{id}"},    {"alias", "F{id}"},         {"version", "2.0"},
                                   {"deviceType", "desktop"}, {"fingerprint", "FF-{id}"}, {"port", 53317},
                                   {"protocol", "http"},      {"announcement", true},     {"announce", true}};
        QElapsedTimer forging;
        forging.start();
        QProcess forge;
        forge.start(QStringLiteral("ip"),
                    {"netns", "exec", ns("s"), QCoreApplication::applicationDirPath() + QStringLiteral("/udp_forge"),
                     "--from", "10.77.0.230", "--sources", QString::number(kForgedSources), "--ids",
                     QString::number(kIds), "--via", "10.77.0.11", "--interval-ms", "15", "--count",
                     QString::number(kIds * kRounds), "--payload",
                     QString::fromUtf8(QJsonDocument(datagram).toJson(QJsonDocument::Compact))});
        QVERIFY(forge.waitForStarted());
        QVERIFY(forge.waitForFinished(60000 * kvr::test::kTimeScale));
        QCOMPARE(forge.exitCode(), 0);
        // The devices were taken (the watch had them to ask), and the last
        // announcements had their time to be answered.
        QVERIFY(knownBy(a).online >= kForgedSources);
        QVERIFY(kvr::test::waitUntil([&] { return forging.elapsed() >= 45000; }, 60000));
        const QString stats = counter.command(QStringLiteral("stats"));
        qInfo("connection attempts per address in %lld s: %s", forging.elapsed() / 1000, qPrintable(stats.mid(3)));
        const auto seen = counters(stats);
        // A few at once, then one every 20 s (and one refilling meanwhile).
        const qint64 allowed = kvr::AnnouncementAnswers::kPerAddressBurst +
            forging.elapsed() / kvr::AnnouncementAnswers::kPerAddressRefillMs + 1;
        for (int i = 0; i < kForgedSources; ++i) {
            const QString source = QStringLiteral("10.77.0.%1").arg(230 + i);
            QVERIFY2(seen.value(source) <= allowed,
                     qPrintable(QStringLiteral("%1 attempts at %2 in %3 s")
                                    .arg(seen.value(source))
                                    .arg(source)
                                    .arg(forging.elapsed() / 1000)));
        }
        QVERIFY2(seen.value(QStringLiteral("10.77.0.230")) > 0, qPrintable(stats));
    }

    // The answers to announcements end: eight announcers whose port lets the
    // connection in and never answers (as many as answers run at once) hold
    // their places only for a while, and a peer announcing after them is
    // answered.
    void answersToAnnouncementsEnd()
    {
        QProcess hang;
        hang.start(QStringLiteral("ip"),
                   {"netns", "exec", ns("s"), QCoreApplication::applicationDirPath() + QStringLiteral("/tcp_silent"),
                    "--address", "0.0.0.0", "--ports", "41001"});
        QVERIFY(hang.waitForReadyRead(5000 * kvr::test::kTimeScale));
        QVERIFY2(hang.readAllStandardOutput().contains("ready"), hang.readAllStandardError().constData());
        const auto stopHang = qScopeGuard([&] {
            hang.kill();
            hang.waitForFinished();
        });
        Peer a(ns("a"), {"--home", m_homes.filePath(QStringLiteral("answers-a")), "--alias", "Answering"});
        QVERIFY(!a.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        QTest::qWait(3000); // its own announcement rounds are over

        const QJsonObject datagram{{"did", "hangs-{id}"},     {"alias", "H{id}"},         {"version", "2.0"},
                                   {"deviceType", "desktop"}, {"fingerprint", "HF-{id}"}, {"port", 41001},
                                   {"protocol", "http"},      {"announcement", true},     {"announce", true}};
        QProcess forge;
        forge.start(QStringLiteral("ip"),
                    {"netns", "exec", ns("s"), QCoreApplication::applicationDirPath() + QStringLiteral("/udp_forge"),
                     "--from", "10.77.0.230", "--sources", QString::number(kForgedSources), "--ids",
                     QString::number(kForgedSources), "--via", "10.77.0.11", "--count", QString::number(kForgedSources),
                     "--payload", QString::fromUtf8(QJsonDocument(datagram).toJson(QJsonDocument::Compact))});
        QVERIFY(forge.waitForFinished(5000 * kvr::test::kTimeScale));
        QCOMPARE(forge.exitCode(), 0);
        QVERIFY(kvr::test::waitUntil([&] { return knownBy(a).online >= kForgedSources; }));

        Peer b(ns("b"), {"--home", m_homes.filePath(QStringLiteral("answers-b")), "--alias", "Late"});
        QVERIFY(!b.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        QVERIFY2(!b.waitFor(QStringLiteral("LOG [DISCOVER/TCP] Received \"/register\" HTTP request: Answering"), 15000)
                      .isEmpty(),
                 qPrintable(a.tail() + "\n--\n" + b.tail()));
    }

    // Repeats of one announcement are told apart from copies by the
    // monotonic clock: after the wall clock steps back an hour, the same
    // peer's announcements are still taken, every round.
    void wallClockStepKeepsTakingRepeats()
    {
        auto peers = swarm(1);
        QVERIFY(peers);
        Peer a(ns("a"), {"--home", m_homes.filePath(QStringLiteral("clock")), "--alias", "Clock"});
        QVERIFY(!a.waitFor(QStringLiteral("READY"), 10000).isEmpty());
        const auto taken = [&] { return a.lines().filter(QStringLiteral("LOG [DISCOVER/UDP] Swarm0 ")).size(); };
        QVERIFY(peers->command(QStringLiteral("announce")).startsWith(QLatin1String("ok")));
        QVERIFY(QTest::qWaitFor(
            [&] {
                a.waitFor(QStringLiteral("never"), 50);
                return taken() == 3;
            },
            20000)); // a busy machine may take its time

        QVERIFY(a.command(QStringLiteral("wall-clock -3600000")).startsWith(QLatin1String("ok")));
        QVERIFY(peers->command(QStringLiteral("announce")).startsWith(QLatin1String("ok")));
        QTest::qWait(300); // its rounds fall between the first ones'
        QVERIFY(peers->command(QStringLiteral("announce")).startsWith(QLatin1String("ok")));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         a.waitFor(QStringLiteral("never"), 50);
                         return taken() == 9;
                     },
                     20000),
                 qPrintable(QString::number(taken())));
    }
};

QTEST_GUILESS_MAIN(TestNearbyHosts)
#include "tst_nearby_hosts.moc"
