// The file helper across networks: two instances of one account on test
// hosts a and b that cannot reach each other, both reaching the fake cloud
// and its object store on host c: files both ways, and a history that
// reaches both whole. Needs root and the ip tool; run it inside
// `unshare -n` so nothing leaves the private network.

#include "support/host_process.h"
#include "support/test_hosts.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

#define PEER(peer, line) QVERIFY2((peer)->command(line).startsWith(QLatin1String("ok")), qPrintable((peer)->tail()))

using kvr::test::HostProcess;
using kvr::test::TestHosts;

namespace {

const QString kForbidden = QStringLiteral("操作无权限，可能文件已过有效期或广域网设置秘钥有误");

} // namespace

class TestCloudFilesHosts : public QObject {
    Q_OBJECT

    TestHosts m_hosts{QStringLiteral("10.86.19")};
    QTemporaryDir m_dir;
    std::unique_ptr<HostProcess> m_cloud;
    QString m_cloudUrl;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    std::unique_ptr<HostProcess> startInstance(const QString &host, const QStringList &extra = {})
    {
        QDir().mkpath(path(QStringLiteral("inbox-") + host));
        return std::make_unique<HostProcess>(
            m_hosts.ns(host), QCoreApplication::applicationDirPath() + QStringLiteral("/cloud_msg_peer"),
            QStringList{QStringLiteral("--home"), path(QStringLiteral("home-") + host), QStringLiteral("--inbox"),
                        path(QStringLiteral("inbox-") + host), QStringLiteral("--cloud"), m_cloudUrl} +
                extra);
    }

    // The last line of a fresh answer to `line` that starts with `prefix`.
    static QString ask(HostProcess &peer, const QString &line, const QString &prefix)
    {
        const qsizetype seen = peer.lines().size();
        if (!peer.command(line).startsWith(QLatin1String("ok")))
            return {};
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            const QStringList lines = peer.lines();
            for (qsizetype i = seen; i < lines.size(); ++i)
                if (lines.at(i).startsWith(prefix))
                    return lines.at(i);
            peer.waitFor(QStringLiteral("\x01"), 20); // lets the output arrive
        }
        return {};
    }

    // Polls a file row until it reaches `state`; answers its last report.
    static QString waitFile(HostProcess &peer, const QString &fileId, int state, int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        QString last;
        while (!deadline.hasExpired()) {
            last = ask(peer, QStringLiteral("file ") + fileId, QStringLiteral("FILE ") + fileId);
            if (last.section(QLatin1Char(' '), 2, 2) == QString::number(state))
                return last;
            QThread::msleep(100);
        }
        return QStringLiteral("timed out: ") + last;
    }

    QString makeFile(const QString &name, qsizetype size)
    {
        QByteArray data(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            data[i] = char(QRandomGenerator::global()->generate());
        QFile f(path(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(data);
        return f.fileName();
    }

    static QByteArray contents(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Sends files from `from`; answers the message's file ids once all are uploaded.
    QStringList sendFiles(HostProcess &from, const QString &to, const QStringList &paths)
    {
        const QString msgId =
            ask(from, QStringLiteral("files %1 %2").arg(to, paths.join(QLatin1Char(' '))), QStringLiteral("FILESSENT"))
                .section(QLatin1Char(' '), 1);
        const QStringList ids = ask(from, QStringLiteral("fileids ") + msgId, QStringLiteral("FILEIDS"))
                                    .section(QLatin1Char(' '), 1)
                                    .split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &id : ids) {
            const QString row = waitFile(from, id, 2);
            if (!row.contains(QStringLiteral("上传完成")))
                qWarning() << "upload did not finish:" << row;
        }
        return ids;
    }

    static QString rowPath(const QString &fileLine) { return fileLine.section(QLatin1Char(' '), 3, 3); }

private slots:
    void initTestCase()
    {
        const QString why = TestHosts::unavailableReason();
        if (!why.isEmpty())
            KVR_SKIP_MISSING_TOOL(why);
        QVERIFY(m_dir.isValid());
        QVERIFY(m_hosts.create({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        // a and b share the switch with c but cannot reach each other.
        QVERIFY(TestHosts::ipCommand({QStringLiteral("-n"), m_hosts.ns(QStringLiteral("a")), QStringLiteral("route"),
                                      QStringLiteral("add"), QStringLiteral("prohibit"),
                                      m_hosts.ip(QStringLiteral("b")) + QStringLiteral("/32")}));
        QVERIFY(TestHosts::ipCommand({QStringLiteral("-n"), m_hosts.ns(QStringLiteral("b")), QStringLiteral("route"),
                                      QStringLiteral("add"), QStringLiteral("prohibit"),
                                      m_hosts.ip(QStringLiteral("a")) + QStringLiteral("/32")}));
        m_cloud = std::make_unique<HostProcess>(
            m_hosts.ns(QStringLiteral("c")), QCoreApplication::applicationDirPath() + QStringLiteral("/cloud_msg_peer"),
            QStringList{QStringLiteral("--serve"), QStringLiteral("--address"), m_hosts.ip(QStringLiteral("c")),
                        QStringLiteral("--home"), path(QStringLiteral("home-c"))});
        const QString port = m_cloud->waitFor(QStringLiteral("CLOUD"), 20000).section(QLatin1Char(' '), 1, 1);
        QVERIFY2(!port.isEmpty(), qPrintable(m_cloud->tail()));
        m_cloudUrl = QStringLiteral("http://%1:%2").arg(m_hosts.ip(QStringLiteral("c")), port);
    }

    void filesAcrossNetworks()
    {
        auto a = startInstance(QStringLiteral("a"));
        auto b = startInstance(QStringLiteral("b"), {QStringLiteral("--limit"), QStringLiteral("100000")});
        const QString didA = a->waitFor(QStringLiteral("READY"), 20000).section(QLatin1Char(' '), 1);
        const QString didB = b->waitFor(QStringLiteral("READY"), 20000).section(QLatin1Char(' '), 1);
        QVERIFY2(!didA.isEmpty() && !didB.isEmpty(), qPrintable(a->tail() + b->tail()));
        QCOMPARE(ask(*a, "signin 13800000001 pw-1", "SIGNIN").section(' ', 1, 1), QStringLiteral("0"));
        QCOMPARE(ask(*b, "signin 13800000001 pw-1", "SIGNIN").section(' ', 1, 1), QStringLiteral("0"));
        QCOMPARE(ask(*b, "autodownload on", "AUTODOWNLOAD"), QStringLiteral("AUTODOWNLOAD true"));

        // A text and three files; the push makes b fetch them, never downloading.
        QVERIFY(!ask(*a, "text " + didB + " 你好，另一台", "TEXTSENT").isEmpty());
        const QStringList pushed =
            sendFiles(*a, didB, {makeFile("p1.bin", 1000), makeFile("p2.txt", 0), makeFile("p3.bin", 50000)});
        QCOMPARE(pushed.size(), 3);
        PEER(b, "push " + didA);
        for (const QString &id : pushed)
            QVERIFY2(waitFile(*b, id, 4).contains(QStringLiteral("请手动点击下载")), qPrintable(b->tail()));
        ask(*b, "rows " + didA, "ROWS");
        QVERIFY2(b->saw(QStringLiteral("ROW ")) && b->lines().join('\n').contains(QStringLiteral("你好，另一台")),
                 qPrintable(b->tail()));

        // Three more through a manual sync: the two under the limit come by
        // themselves, the one over it waits until asked for.
        const QString small = makeFile("s1.bin", 90000);
        const QString big = makeFile("s2.bin", 150000);
        const QStringList synced = sendFiles(*a, didB, {small, makeFile("s3.txt", 10), big});
        QCOMPARE(ask(*b, "sync " + didA, "SYNC"), QStringLiteral("SYNC 同步了1条消息"));
        const QString first = waitFile(*b, synced.at(0), 2);
        QVERIFY2(first.contains(QStringLiteral("下载完成")), qPrintable(first));
        QCOMPARE(contents(rowPath(first)), contents(small));
        QVERIFY(rowPath(first).startsWith(path("inbox-b")));
        QVERIFY(waitFile(*b, synced.at(1), 2).contains(QStringLiteral("下载完成")));
        QVERIFY(waitFile(*b, synced.at(2), 4).contains(QStringLiteral("请手动点击下载")));
        PEER(b, "download " + synced.at(2));
        const QString manual = waitFile(*b, synced.at(2), 2);
        QCOMPARE(contents(rowPath(manual)), contents(big));

        // The switch off: even a small file waits; an expired address is refused.
        QCOMPARE(ask(*b, "autodownload off", "AUTODOWNLOAD"), QStringLiteral("AUTODOWNLOAD false"));
        const QStringList off = sendFiles(*a, didB, {makeFile("o1.bin", 100)});
        QCOMPARE(ask(*b, "sync " + didA, "SYNC"), QStringLiteral("SYNC 同步了1条消息"));
        QVERIFY(waitFile(*b, off.at(0), 4).contains(QStringLiteral("请手动点击下载")));
        PEER(m_cloud, "expire");
        PEER(b, "download " + off.at(0));
        QVERIFY2(waitFile(*b, off.at(0), 3).contains(kForbidden), qPrintable(b->tail()));

        // a ends during an upload: at its next start the row is failed, and
        // sending the message again uploads it.
        PEER(m_cloud, "stall-put");
        const QString cut = makeFile("cut.bin", 20000);
        const QString msgId = ask(*a, "files " + didB + " " + cut, "FILESSENT").section(' ', 1);
        QTRY_COMPARE_WITH_TIMEOUT(ask(*m_cloud, "stalled", "STALLED"), QStringLiteral("STALLED 1"), 20000);
        const QString cutId = ask(*a, "fileids " + msgId, "FILEIDS").section(' ', 1);
        QCOMPARE(waitFile(*a, cutId, 1, 5000).section(' ', 2, 2), QStringLiteral("1"));
        a->command("exit");
        QTRY_VERIFY_WITH_TIMEOUT(!a->isRunning(), 10000);
        a = startInstance(QStringLiteral("a"));
        QVERIFY(!a->waitFor(QStringLiteral("READY"), 20000).isEmpty());
        QCOMPARE(ask(*a, "signin 13800000001 pw-1", "SIGNIN").section(' ', 1, 1), QStringLiteral("0"));
        const QString failed = waitFile(*a, cutId, 3, 5000);
        QVERIFY2(failed.contains(QStringLiteral("传输已中断，请重试")), qPrintable(failed));
        QCOMPARE(ask(*a, "resend " + msgId, "RESENT"), QStringLiteral("RESENT true"));
        QVERIFY2(waitFile(*a, cutId, 2).contains(QStringLiteral("上传完成")), qPrintable(a->tail()));
        QCOMPARE(ask(*b, "autodownload on", "AUTODOWNLOAD"), QStringLiteral("AUTODOWNLOAD true"));
        QVERIFY(ask(*b, "sync " + didA, "SYNC").startsWith(QStringLiteral("SYNC 同步了")));
        QCOMPARE(contents(rowPath(waitFile(*b, cutId, 2))), contents(cut));
    }

    // No message of the cloud's history is skipped: texts the two instances
    // send to all devices in turn all reach both, however each one's own
    // newer texts stand, and twelve sent while b is off all arrive once b
    // is back (two more than a page).
    void historyReachesBothWithoutGaps()
    {
        auto a = startInstance(QStringLiteral("a"));
        auto b = startInstance(QStringLiteral("b"));
        QVERIFY2(!a->waitFor(QStringLiteral("READY"), 20000).isEmpty(), qPrintable(a->tail()));
        QVERIFY2(!b->waitFor(QStringLiteral("READY"), 20000).isEmpty(), qPrintable(b->tail()));
        QCOMPARE(ask(*a, "signin 13800000001 pw-1", "SIGNIN").section(' ', 1, 1), QStringLiteral("0"));
        QCOMPARE(ask(*b, "signin 13800000001 pw-1", "SIGNIN").section(' ', 1, 1), QStringLiteral("0"));
        QVERIFY(!ask(*a, "sync all", "SYNC").isEmpty());
        QVERIFY(!ask(*b, "sync all", "SYNC").isEmpty());
        const auto stored = [](HostProcess &peer) {
            return ask(peer, QStringLiteral("stored all"), QStringLiteral("STORED"))
                .mid(7)
                .split(QLatin1Char(','), Qt::SkipEmptyParts);
        };

        // a's text, then b's in a later second: b's sync still brings a's.
        QVERIFY(!ask(*a, "text all 甲先说", "TEXTSENT").isEmpty());
        const qint64 sentBy = QDateTime::currentSecsSinceEpoch();
        QVERIFY(kvr::test::waitUntil([&] { return QDateTime::currentSecsSinceEpoch() > sentBy; }));
        QVERIFY(!ask(*b, "text all 乙后说", "TEXTSENT").isEmpty());
        QCOMPARE(ask(*b, "sync all", "SYNC"), QStringLiteral("SYNC 同步了1条消息"));
        QVERIFY2(stored(*b).contains(QStringLiteral("甲先说")), qPrintable(stored(*b).join(',')));
        QCOMPARE(ask(*a, "sync all", "SYNC"), QStringLiteral("SYNC 同步了1条消息"));
        QVERIFY(stored(*a).contains(QStringLiteral("乙后说")));

        // In turn, more than a page between two syncs of each.
        QStringList turns;
        for (int i = 1; i <= 6; ++i) {
            turns << QStringLiteral("甲%1").arg(i) << QStringLiteral("乙%1").arg(i);
            QVERIFY(!ask(*a, QStringLiteral("text all 甲%1").arg(i), "TEXTSENT").isEmpty());
            QVERIFY(!ask(*b, QStringLiteral("text all 乙%1").arg(i), "TEXTSENT").isEmpty());
        }
        QCOMPARE(ask(*a, "sync all", "SYNC"), QStringLiteral("SYNC 同步了6条消息"));
        QCOMPARE(ask(*b, "sync all", "SYNC"), QStringLiteral("SYNC 同步了6条消息"));
        for (HostProcess *peer : {a.get(), b.get()})
            for (const QString &text : turns)
                QVERIFY2(stored(*peer).contains(text), qPrintable(text));

        // Twelve while b is off.
        b->command("exit");
        QTRY_VERIFY_WITH_TIMEOUT(!b->isRunning(), 10000);
        QStringList away;
        for (int i = 1; i <= 12; ++i) {
            away << QStringLiteral("离开时%1").arg(i);
            QVERIFY(!ask(*a, QStringLiteral("text all 离开时%1").arg(i), "TEXTSENT").isEmpty());
        }
        b = startInstance(QStringLiteral("b"));
        QVERIFY(!b->waitFor(QStringLiteral("READY"), 20000).isEmpty());
        QCOMPARE(ask(*b, "signin 13800000001 pw-1", "SIGNIN").section(' ', 1, 1), QStringLiteral("0"));
        QVERIFY(ask(*b, "sync all", "SYNC").startsWith(QStringLiteral("SYNC ")));
        const QStringList afterRestart = stored(*b);
        for (const QString &text : away)
            QVERIFY2(afterRestart.contains(text), qPrintable(text + QStringLiteral(" of ") + afterRestart.join(',')));
    }
};

QTEST_GUILESS_MAIN(TestCloudFilesHosts)
#include "tst_cloud_files_hosts.moc"
