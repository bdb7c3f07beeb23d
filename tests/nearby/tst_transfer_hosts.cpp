// File transfers between two instances on two test hosts (network
// namespaces joined by a veth pair). Needs root and the ip and tc tools; run
// it inside `unshare -n` so nothing leaves the private network.

#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

bool run(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.start(tool, args);
    p.waitForFinished(10000);
    if (p.exitCode() != 0)
        qWarning() << tool << args << p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write a test file");
    f.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The files below a folder, as relative paths.
QStringList filesBelow(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

// A send_peer process in a namespace, driven over stdin.
class Peer {
public:
    Peer(const QString &ns, const QStringList &args)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("ip"),
                        QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns,
                                    QCoreApplication::applicationDirPath() + QStringLiteral("/send_peer")} +
                            args);
    }
    ~Peer()
    {
        command(QStringLiteral("quit"));
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }

    void command(const QString &line)
    {
        m_process.write(line.toUtf8() + '\n');
        m_process.waitForBytesWritten(1000);
    }

    // Waits for a line that starts with `prefix`; answers it, or an empty text.
    QString waitFor(const QString &prefix, int timeoutMs = 15000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            for (const auto &line : std::as_const(m_lines))
                if (line.startsWith(prefix))
                    return line;
            if (timer.elapsed() > timeoutMs)
                return {};
            collect(50);
        }
    }
    void collect(int ms)
    {
        m_process.waitForReadyRead(ms);
        while (m_process.canReadLine())
            m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
    }
    QStringList linesStarting(const QString &prefix) const
    {
        return m_lines.filter(QRegularExpression("^" + QRegularExpression::escape(prefix)));
    }
    QString tail() const { return m_lines.mid(std::max<qsizetype>(0, m_lines.size() - 20)).join(QLatin1Char('\n')); }

private:
    QProcess m_process;
    QStringList m_lines;
};

} // namespace

class TestTransferHosts : public QObject {
    Q_OBJECT

    QString m_prefix = QStringLiteral("kvt%1").arg(getpid());
    QString m_vethA = QStringLiteral("ta%1").arg(getpid());
    QStringList m_namespaces;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Peer> m_a; // the sender, 10.78.0.1
    std::unique_ptr<Peer> m_b; // the receiver, 10.78.0.2

    QString ns(const QString &name) const { return m_prefix + name; }
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    QString inboxB(const QString &relative = {}) const { return path(QStringLiteral("inbox-b/") + relative); }

    // Starts both peers and points a at b; answers whether both came up.
    bool startPeers(bool https = false)
    {
        QStringList extra;
        if (https)
            extra << QStringLiteral("--https");
        m_a = std::make_unique<Peer>(
            ns("a"), QStringList{"--home", path("home-a"), "--alias", "Alpha", "--inbox", path("inbox-a")} + extra);
        m_b = std::make_unique<Peer>(
            ns("b"), QStringList{"--home", path("home-b"), "--alias", "Bravo", "--inbox", inboxB()} + extra);
        const QStringList ready = m_b->waitFor(QStringLiteral("READY")).split(QLatin1Char(' '));
        if (ready.size() != 4 || ready[1] == QLatin1String("-1") || m_a->waitFor(QStringLiteral("READY")).isEmpty())
            return false;
        m_a->command(QStringLiteral("target 10.78.0.2 %1 %2 Bravo %3").arg(ready[1], ready[2], ready[3]));
        return true;
    }

    // Fills a's outbox and offers it; answers the session id.
    QString offer(const QStringList &outboxCommands, int outboxSize)
    {
        for (const QString &c : outboxCommands)
            m_a->command(c);
        if (m_a->waitFor(QStringLiteral("OUTBOX %1").arg(outboxSize)).isEmpty())
            return {};
        m_a->command(QStringLiteral("send"));
        return m_a->waitFor(QStringLiteral("SESSION ")).section(QLatin1Char(' '), 1);
    }

    // Slows the link from a to b, so that an upload is still running when a
    // cancel comes.
    bool throttle(bool on)
    {
        if (on)
            return run("tc",
                       {"-n", ns("a"), "qdisc", "add", "dev", m_vethA, "root", "tbf", "rate", "4mbit", "burst", "32kb",
                        "latency", "400ms"});
        return run("tc", {"-n", ns("a"), "qdisc", "del", "dev", m_vethA, "root"});
    }

    // Both peers running over the slowed link, and an offer of a large file
    // (3 MiB) and a small one accepted on b, until a reports the upload's
    // progress; `id` is a's session. False when any step failed.
    [[nodiscard]] bool startSlowUpload(QString *id)
    {
        if (!startPeers() || !throttle(true))
            return false;
        writeFile(path("src/big.bin"), randomBytes(3 * 1024 * 1024));
        writeFile(path("src/later.bin"), "later");
        *id = offer({"outbox-file " + path("src/later.bin"), "outbox-file " + path("src/big.bin")}, 2);
        if (m_b->waitFor(QStringLiteral("OFFER big.bin|later.bin")).isEmpty())
            return false;
        m_b->command(QStringLiteral("accept-all"));
        return !m_a->waitFor(QStringLiteral("PROGRESS ") + *id, 20000).isEmpty();
    }

private slots:
    void initTestCase()
    {
        if (geteuid() != 0)
            KVR_SKIP_MISSING_TOOL("needs root for network namespaces");
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            KVR_SKIP_MISSING_TOOL("the ip tool is missing");
        const QString vethB = QStringLiteral("tb%1").arg(getpid());
        QVERIFY(run("ip", {"netns", "add", ns("a")}));
        m_namespaces << ns("a");
        QVERIFY(run("ip", {"netns", "add", ns("b")}));
        m_namespaces << ns("b");
        QVERIFY(run("ip", {"link", "add", m_vethA, "type", "veth", "peer", "name", vethB}));
        QVERIFY(run("ip", {"link", "set", m_vethA, "netns", ns("a")}));
        QVERIFY(run("ip", {"link", "set", vethB, "netns", ns("b")}));
        QVERIFY(run("ip", {"-n", ns("a"), "addr", "add", "10.78.0.1/24", "dev", m_vethA}));
        QVERIFY(run("ip", {"-n", ns("b"), "addr", "add", "10.78.0.2/24", "dev", vethB}));
        for (const QString &host : {ns("a"), ns("b")}) {
            QVERIFY(run("ip", {"-n", host, "link", "set", "lo", "up"}));
        }
        QVERIFY(run("ip", {"-n", ns("a"), "link", "set", m_vethA, "up"}));
        QVERIFY(run("ip", {"-n", ns("b"), "link", "set", vethB, "up"}));
    }

    void cleanupTestCase()
    {
        for (const auto &name : std::as_const(m_namespaces))
            run("ip", {"netns", "del", name});
    }

    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void cleanup()
    {
        m_a.reset();
        m_b.reset();
        m_dir.reset();
    }

    // A folder with a sub-folder and a file are offered and all accepted:
    // each arrives byte-identical under its folder-relative name, both
    // histories list them, the sender's session ends and its outbox empties.
    // Over HTTPS the receiver's certificate must match its fingerprint.
    void acceptedAll_data()
    {
        QTest::addColumn<bool>("https");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }
    void acceptedAll()
    {
        QFETCH(bool, https);
        QVERIFY(startPeers(https));
        const QByteArray photo = randomBytes(300000), note = "c text", blob = randomBytes(70001);
        writeFile(path("src/Photos/a/b.jpg"), photo);
        writeFile(path("src/Photos/c.txt"), note);
        writeFile(path("src/x.bin"), blob);
        const QString id = offer({"outbox-dir " + path("src/Photos"), "outbox-file " + path("src/x.bin")}, 3);
        QVERIFY(!id.isEmpty());
        QVERIFY2(!m_b->waitFor(QStringLiteral("OFFER Photos/a/b.jpg|Photos/c.txt|x.bin")).isEmpty(),
                 qPrintable(m_b->tail()));
        m_b->command(QStringLiteral("accept-all"));
        QVERIFY2(!m_a->waitFor(QStringLiteral("SEND-GONE ") + id, 30000).isEmpty(), qPrintable(m_a->tail()));
        QVERIFY(!m_a->waitFor(QStringLiteral("OUTBOX 0")).isEmpty());
        QVERIFY(!m_a->waitFor(QStringLiteral("DONE ") + id).isEmpty());
        QVERIFY(!m_b->waitFor(QStringLiteral("RECV-GONE")).isEmpty()); // a file offer closes itself
        QCOMPARE(filesBelow(inboxB()), (QStringList{"Photos/a/b.jpg", "Photos/c.txt", "x.bin"}));
        QCOMPARE(readFile(inboxB("Photos/a/b.jpg")), photo);
        QCOMPARE(readFile(inboxB("Photos/c.txt")), note);
        QCOMPARE(readFile(inboxB("x.bin")), blob);
        QTRY_COMPARE_WITH_TIMEOUT((m_a->collect(20), m_a->linesStarting("SENT-HISTORY ").size()), 3, 10000);
        QTRY_COMPARE_WITH_TIMEOUT((m_b->collect(20), m_b->linesStarting("RECEIVED ").size()), 3, 10000);
        QVERIFY(m_a->linesStarting("SEND " + id + " finished").size() == 1);
    }

    // A single outbox text is offered with its text and received as a file
    // of that text; the receiver's text offer stays until it is closed.
    void singleText()
    {
        QVERIFY(startPeers());
        const QString id = offer({QStringLiteral("outbox-text 你好 hello")}, 1);
        QVERIFY(!id.isEmpty());
        const QString offered = m_b->waitFor(QStringLiteral("OFFER "));
        QVERIFY(offered.endsWith(QLatin1String(".txt")));
        m_b->command(QStringLiteral("accept-all"));
        QVERIFY2(!m_a->waitFor(QStringLiteral("SEND-GONE ") + id).isEmpty(), qPrintable(m_a->tail()));
        const QString received = m_b->waitFor(QStringLiteral("RECEIVED "));
        QCOMPARE(readFile(received.section(QLatin1Char(' '), 2)), QStringLiteral("你好 hello").toUtf8());
        QVERIFY(!m_b->waitFor(QStringLiteral("RECV finished")).isEmpty());
        m_b->collect(300);
        QVERIFY(m_b->linesStarting("RECV-GONE").isEmpty());
    }

    // Two of three files accepted: only those travel and enter the history;
    // the third is skipped; the session finishes and the outbox empties.
    void partlyAccepted()
    {
        QVERIFY(startPeers());
        for (const QString name : {"x.bin", "y.bin", "z.bin"})
            writeFile(path("src/") + name, randomBytes(5000));
        const QString id = offer({"outbox-file " + path("src/x.bin"), "outbox-file " + path("src/y.bin"),
                                  "outbox-file " + path("src/z.bin")},
                                 3);
        QVERIFY(!m_b->waitFor(QStringLiteral("OFFER x.bin|y.bin|z.bin")).isEmpty());
        m_b->command(QStringLiteral("accept x.bin|z.bin"));
        QVERIFY2(!m_a->waitFor(QStringLiteral("SEND-GONE ") + id).isEmpty(), qPrintable(m_a->tail()));
        QVERIFY(!m_a->waitFor(QStringLiteral("OUTBOX 0")).isEmpty());
        QVERIFY(!m_a->waitFor(QStringLiteral("SEND-FILE ") + id + " y.bin skipped").isEmpty());
        QCOMPARE(filesBelow(inboxB()), (QStringList{"x.bin", "z.bin"}));
        QCOMPARE(readFile(inboxB("z.bin")), readFile(path("src/z.bin")));
        QTRY_COMPARE_WITH_TIMEOUT((m_a->collect(20), m_a->linesStarting("SENT-HISTORY ").size()), 2, 10000);
        QStringList history = m_a->linesStarting("SENT-HISTORY ");
        history.sort();
        QCOMPARE(history, (QStringList{"SENT-HISTORY x.bin", "SENT-HISTORY z.bin"}));
    }

    // Declined, and nothing accepted: nothing travels, the outbox keeps its
    // files; a declined session waits for its page, one with nothing
    // accepted goes at once.
    void declinedOrNothing()
    {
        QVERIFY(startPeers());
        writeFile(path("src/x.bin"), "x");
        const QString first = offer({"outbox-file " + path("src/x.bin")}, 1);
        QVERIFY(!m_b->waitFor(QStringLiteral("OFFER x.bin")).isEmpty());
        m_b->command(QStringLiteral("decline"));
        QVERIFY2(!m_a->waitFor(QStringLiteral("SEND ") + first + " declined").isEmpty(), qPrintable(m_a->tail()));
        m_a->command(QStringLiteral("send-close"));
        QVERIFY(!m_a->waitFor(QStringLiteral("SEND-GONE ") + first).isEmpty());

        m_a->command(QStringLiteral("send"));
        QTRY_VERIFY_WITH_TIMEOUT((m_b->collect(20), m_b->linesStarting("OFFER x.bin").size() == 2), 10000);
        m_b->command(QStringLiteral("accept-none"));
        QTRY_VERIFY_WITH_TIMEOUT((m_a->collect(20), m_a->linesStarting("SEND-GONE ").size() == 2), 10000);
        QVERIFY(m_a->linesStarting("SENT-HISTORY").isEmpty());
        QVERIFY(m_a->linesStarting("OUTBOX 0").isEmpty());
        QVERIFY(filesBelow(inboxB()).isEmpty());
    }

    // While an offer waits for b's user, a second offer is refused as busy.
    void recipientBusy()
    {
        QVERIFY(startPeers());
        writeFile(path("src/x.bin"), "x");
        const QString first = offer({"outbox-file " + path("src/x.bin")}, 1);
        QVERIFY(!m_b->waitFor(QStringLiteral("OFFER x.bin")).isEmpty());
        m_a->command(QStringLiteral("send"));
        QTRY_VERIFY_WITH_TIMEOUT((m_a->collect(20), m_a->linesStarting("SESSION ").size() == 2), 10000);
        const QString second = m_a->linesStarting("SESSION ").last().section(QLatin1Char(' '), 1);
        QVERIFY2(!m_a->waitFor(QStringLiteral("SEND ") + second + " recipientBusy").isEmpty(), qPrintable(m_a->tail()));
        QCOMPARE(m_a->linesStarting("SEND " + first + " waiting").size(), 1);
        QVERIFY(m_a->linesStarting("SEND " + first + " recipientBusy").isEmpty());
        m_b->command(QStringLiteral("decline"));
        QVERIFY(!m_a->waitFor(QStringLiteral("SEND ") + first + " declined").isEmpty());
    }

    // The sender cancels during the upload: the receiver's session ends as
    // cancelled by the sender, the partial file is gone, the sender's session
    // is removed and its outbox kept.
    void cancelledBySender()
    {
        QString id;
        QVERIFY2(startSlowUpload(&id), qPrintable(m_a ? m_a->tail() : QString()));
        m_a->command(QStringLiteral("send-cancel"));
        QVERIFY(!m_a->waitFor(QStringLiteral("SEND-GONE ") + id).isEmpty());
        QVERIFY2(!m_b->waitFor(QStringLiteral("RECV canceledBySender")).isEmpty(), qPrintable(m_b->tail()));
        QVERIFY(!m_a->waitFor(QStringLiteral("DONE ") + id).isEmpty());
        QVERIFY(throttle(false));
        m_a->collect(500);
        QVERIFY(m_a->linesStarting("SEND-FILE " + id + " later.bin sending").isEmpty());
        QVERIFY(m_a->linesStarting("OUTBOX 0").isEmpty());
        QTRY_VERIFY(filesBelow(inboxB()).isEmpty());
    }

    // The receiver cancels during the upload: the sender's session becomes
    // cancelled by the receiver, the file in flight failed, the next one
    // never starts; the session stays until its page closes it.
    void cancelledByReceiver()
    {
        QString id;
        QVERIFY2(startSlowUpload(&id), qPrintable(m_a ? m_a->tail() : QString()));
        m_b->command(QStringLiteral("recv-cancel"));
        QVERIFY2(!m_a->waitFor(QStringLiteral("SEND ") + id + " canceledByReceiver").isEmpty(),
                 qPrintable(m_a->tail()));
        QVERIFY(!m_a->waitFor(QStringLiteral("SEND-FILE ") + id + " big.bin failed").isEmpty());
        QVERIFY(!m_a->waitFor(QStringLiteral("DONE ") + id).isEmpty());
        QVERIFY(throttle(false));
        QVERIFY(m_a->linesStarting("SEND-FILE " + id + " later.bin sending").isEmpty());
        QVERIFY(m_a->linesStarting("SEND-GONE " + id).isEmpty());
        QVERIFY(!m_b->waitFor(QStringLiteral("RECV-GONE")).isEmpty());
        m_a->command(QStringLiteral("send-close"));
        QVERIFY(!m_a->waitFor(QStringLiteral("SEND-GONE ") + id).isEmpty());
        QVERIFY(m_a->linesStarting("OUTBOX 0").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTransferHosts)
#include "tst_transfer_hosts.moc"
