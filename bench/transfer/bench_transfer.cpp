// Transfer figures of the LAN file transfer between two instances on two test
// hosts (network namespaces joined by a veth pair), each figure printed next
// to its reference from the same run:
//   - one large file (2 GiB) over HTTP and HTTPS against a raw TCP pipe of
//     the same file over the same link;
//   - 10,000 files of 4 KiB over HTTP and HTTPS, with the number of TCP
//     connections the receiver accepted;
//   - the peak memory of the receiving and the sending process during the
//     large transfer against its idle figure.
// Files are read from and received into --work, which should be a tmpfs.
// Needs root; run it through bench/transfer/run.sh, which makes the private
// network and mount namespaces and the tmpfs.

#include "bench/support/bench_output.h"
#include "bench/support/proc_status.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

using namespace kvr::bench;

namespace {

// Both addresses belong to the /24 network that main() assigns to the veth ends, so the two hosts
// reach one another without added routes.
constexpr const char *kSenderIp = "10.78.0.1";
constexpr const char *kReceiverIp = "10.78.0.2";
constexpr int kServerPort = 53317;
constexpr int kRawPort = 53318;
constexpr int kPlainServerPort = 53319;
constexpr int kSshPort = 53322;

// Runs the ip tool to its end and reports a failing command with its arguments and error text, so
// that main() can stop at the first step that goes wrong.
bool ip(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    p.waitForFinished(10000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        say(QStringLiteral("ip %1 failed: %2")
                .arg(args.join(QLatin1Char(' ')), QString::fromUtf8(p.readAllStandardError())));
        return false;
    }
    return true;
}

// CPU time of all threads of a process so far, in seconds; -1 when unreadable.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = f.readAll();
    // Fields after the command name, which ends with the last ")".
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // stat counts time in clock ticks: at 100 ticks a second, 150 user and 50 system ticks make
    // 2.0 s. The values are totals since the process began, so callers subtract a reading taken
    // before the transfer.
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// CPU time of the children of a process that it has waited for, in seconds
// (sshd's finished sessions, with the rsync each ran); -1 when unreadable.
double childrenCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    // These two fields follow the process's own user and system ticks and grow when it reaps a
    // child. A session still running, or ended but not yet waited for, is therefore absent, which
    // is why rsyncReference() pauses before its second reading.
    return (fields.value(13).toDouble() + fields.value(14).toDouble()) / ticks;
}

// CPU time of this process's children that were waited for, in seconds.
double ownChildrenCpuSeconds()
{
    rusage usage{};
    // RUSAGE_CHILDREN likewise counts a child once it has been waited for, together with the
    // descendants that child waited for. Around runIn() the difference therefore holds rsync and
    // the ssh it started.
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// The kB of /proc are 1024 bytes, the printed MB a million: 100,000 kB become 102.4 MB.
double mb(qint64 kb) { return double(kb) * 1024.0 / 1e6; }

// A program in a namespace; collects its output lines.
class Peer {
public:
    // The command becomes ip netns exec, the namespace, the words of KVR_BENCH_WRAP if it is set,
    // the program and its arguments. A failed start is not reported here; the first waitFor() then
    // answers an empty text, which callers take as failure.
    Peer(const QString &ns, const QString &program, const QStringList &args)
    {
        // Standard output carries the protocol lines that waitFor() parses; error output goes
        // straight to the benchmark's own, so messages there can't mix into them.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList command{QStringLiteral("netns"), QStringLiteral("exec"), ns};
        // A profiler or tracer to run the instances under, e.g. "perf record -g -o /tmp/p.data".
        command << qEnvironmentVariable("KVR_BENCH_WRAP").split(QLatin1Char(' '), Qt::SkipEmptyParts);
        m_process.start(QStringLiteral("ip"), command + QStringList{program} + args);
        m_process.waitForStarted(5000);
    }
    // Ends the peer by the "quit" line and the end of its input, and kills it if it is still there
    // after 10 s. Callers rely on this to free ports and memory before the next measurement
    // starts.
    ~Peer()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    // `ip netns exec` executes the program in its own process.
    qint64 pid() const { return m_process.processId(); }
    // A command is one line. No event loop runs in this program, so what QProcess still buffers
    // goes out during the waitFor() that follows.
    void write(const QString &line) { m_process.write((line + QLatin1Char('\n')).toUtf8()); }

    // Waits for a line starting with `prefix` (calling `tick` about every
    // 10 ms meanwhile); answers it, or an empty text on time-out or exit.
    QString waitFor(const QString &prefix, int timeoutMs, const std::function<void()> &tick = {})
    {
        // A pass takes in the complete lines that have arrived, searches those not yet passed, and
        // then checks for time-out and exit. In this order a line that came in just before the
        // deadline, or just before the peer ended, is still found.
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                m_lines << line;
                if (line.startsWith(QLatin1String("FAILED")) || line.startsWith(QLatin1String("SERVER-FAILED")))
                    say(QStringLiteral("  peer: ") + line);
            }
            // A match moves m_seen past it and past the lines before it. If READY and END have
            // arrived and END is asked for, m_seen becomes 2 and READY can't be found afterwards,
            // so callers must wait for lines in the order the peer prints them. After a time-out
            // m_seen stays, and a later call searches the same lines again.
            for (qsizetype i = m_seen; i < m_lines.size(); ++i) {
                if (m_lines[i].startsWith(prefix)) {
                    m_seen = i + 1;
                    return m_lines[i];
                }
            }
            if (timer.elapsed() > timeoutMs)
                return {};
            if (m_process.state() == QProcess::NotRunning && !m_process.canReadLine())
                return {};
            if (tick)
                tick();
            // Sleeps until output arrives or 10 ms have gone by. This sets the sampling rate of
            // `tick`, which runs more often while the peer is printing.
            m_process.waitForReadyRead(10);
        }
    }

private:
    QProcess m_process;
    QStringList m_lines;
    qsizetype m_seen = 0;
};

// The TCP counters of a namespace (/proc/net/snmp), by name.
qint64 tcpCounter(const QString &ns, const QString &name)
{
    // /proc/net shows the namespace of the process that reads it, so cat has to run inside `ns`.
    QProcess p;
    p.start(
        QStringLiteral("ip"),
        {QStringLiteral("netns"), QStringLiteral("exec"), ns, QStringLiteral("cat"), QStringLiteral("/proc/net/snmp")});
    p.waitForFinished(5000);
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    // The file gives two rows for a protocol, first the names and then the values, both starting
    // with "Tcp:". That shared first word keeps the positions equal, so the index of a name is
    // also the index of its value. A name that is not in the row gives -1.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith("Tcp:") || !lines[i + 1].startsWith("Tcp:"))
            continue;
        const auto names = lines[i].simplified().split(' ');
        const auto values = lines[i + 1].simplified().split(' ');
        const qsizetype at = names.indexOf(name.toLatin1());
        return at >= 0 ? values.value(at).toLongLong() : -1;
    }
    return -1;
}

// Fills a file with pseudo-random words that follow from `seed` alone, so a repeated run writes
// the same bytes and files with different seeds differ. A short write ends it with false.
bool writeFile(const QString &path, qint64 size, quint32 seed)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk(qsizetype(std::min<qint64>(size, 1 << 20)), Qt::Uninitialized);
    // The multiplier is odd, so in 32-bit arithmetic different seeds give different starting
    // states. The state must not be 0, because the three shift steps below would then yield 0 for
    // ever.
    quint32 x = seed * 2654435761u + 1;
    for (qint64 done = 0; done < size;) {
        auto *words = reinterpret_cast<quint32 *>(chunk.data());
        for (qsizetype i = 0; i < chunk.size() / 4; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            words[i] = x;
        }
        const qint64 n = std::min<qint64>(chunk.size(), size - done);
        if (f.write(chunk.constData(), n) != n)
            return false;
        done += n;
    }
    return true;
}

// A sparse file with a block of data every 64 MiB: it takes next to no
// memory on the tmpfs, and the blocks still show a misplaced byte.
bool writeSparseFile(const QString &path, qint64 size)
{
    QFile f(path);
    // resize() sets the full length without writing data; the gaps read back as zeros.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || !f.resize(size))
        return false;
    QByteArray block(4096, Qt::Uninitialized);
    // For 2 GiB this writes 32 blocks, 128 KiB in all. The counter n shifts the pattern by 7 from
    // block to block, so block 0 begins with 1 and block 1 with 8, and sameContent() notices when
    // two neighbouring blocks have changed places.
    for (qint64 at = 0, n = 0; at < size; at += qint64(64) << 20, ++n) {
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char((i * 31 + n * 7 + 1) & 0xff);
        // Keeps a block near the end from making the file longer than `size`.
        const qint64 length = std::min<qint64>(block.size(), size - at);
        if (!f.seek(at) || f.write(block.constData(), length) != length)
            return false;
    }
    return true;
}

// Runs a program in a namespace and waits for it; answers its exit code
// (-1 when it did not start or crashed), with its output in `output`.
int runIn(const QString &ns, const QString &program, const QStringList &args, int timeoutMs, QString *output = nullptr)
{
    QProcess p;
    // Merged so that `output` holds error text too, for the failure messages. askForOffer() parses
    // the same text, so its command must print nothing ahead of the status.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns, program} + args);
    if (!p.waitForFinished(timeoutMs)) {
        // A killed program counts as crashed, so a time-out comes out as -1 too.
        p.kill();
        p.waitForFinished(3000);
    }
    if (output)
        *output = QString::fromUtf8(p.readAll()).trimmed();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// MemAvailable of /proc/meminfo in bytes, or -1.
qint64 availableMemory()
{
    QFile f(QStringLiteral("/proc/meminfo"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // The label has 13 characters, and the value is in units of 1024 bytes. On -1 the callers
        // skip their memory check instead of giving up the measurement.
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

bool sameContent(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    // Different lengths end the comparison before data is read, so in the loop below both files
    // reach their end in the same pass.
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    for (;;) {
        const QByteArray x = fa.read(4 << 20);
        const QByteArray y = fb.read(4 << 20);
        if (x != y)
            return false;
        if (x.isEmpty())
            return true;
    }
}

// The choices of one run, filled in by main() and not changed afterwards. A bigSize or smallCount
// of 0 leaves that part of the measurement out.
struct Settings {
    QString peer;
    QString work;
    // The instances get folders of their own below this, named by role, kind of test and scheme,
    // such as receiver-big-https.
    QString homes;
    QString sender; // "session" or "direct"
    qint64 bigSize = 0;
    int smallCount = 0;
    // main() fixes this at 4096, on which the "4 KiB" in the printed lines relies.
    qint64 smallSize = 0;
    QStringList schemes;
    QString nsSender;
    QString nsReceiver;
    bool rsync = true;
    bool webSend = false;
    int offerCount = 1000;
};

// Prepares the source files, then runs the measurements one after another, because they share the
// link, the processor and the receive folder. A measurement starts its own peers, compares their
// figures with a limit or a reference taken in the same run, and reports through summary(),
// skipped(), info() or broken(). Three of these set the flags from which run() makes the exit
// code.
class Bench {
public:
    explicit Bench(Settings s) : m(std::move(s)) {}

    // Answers 0 when the judged figures met their targets, 2 when one missed, and 1 when the
    // sources could not be written or a measurement broke down.
    int run()
    {
        const QString bigSource = m.work + QStringLiteral("/source/big.bin");
        const QString smallList = m.work + QStringLiteral("/source/small.list");
        if (!prepareSources(bigSource, smallList))
            return 1;
        say(QStringLiteral("Sender: %1 (transfer_peer send, %2 upload path); receiver: transfer_peer receive; "
                           "hosts %3 and %4 on a veth pair")
                .arg(m.nsSender, m.sender, QLatin1String(kSenderIp), QLatin1String(kReceiverIp)));
        if (m.webSend) {
            for (const QString &scheme : std::as_const(m.schemes)) {
                const bool https = scheme == QLatin1String("https");
                if (m.bigSize > 0)
                    webSendDownload(https, bigSource);
                webSendOffer(https);
            }
        } else {
            // Measured once, ahead of the schemes, since small() compares HTTP and HTTPS with the
            // same rsync figures.
            if (m.smallCount > 0 && m.rsync)
                m_rsyncRate = rsyncReference();
            for (const QString &scheme : std::as_const(m.schemes)) {
                const bool https = scheme == QLatin1String("https");
                if (m.bigSize > 0)
                    big(https, bigSource);
                if (m.smallCount > 0)
                    small(https, smallList);
            }
        }
        say(QString());
        say(QStringLiteral("Summary"));
        for (const QString &line : std::as_const(m_summary))
            say(QStringLiteral("  ") + line);
        // A broken measurement outranks a missed target: the run is then incomplete, and its
        // figures can't stand as a verdict.
        if (m_broken)
            return 1;
        return m_missed ? 2 : 0;
    }

private:
    // Creates the sources that are absent or of the wrong length and writes the lists that the
    // peers are given. A file of the right length is kept unread, so a changed pattern in
    // writeFile() or writeSparseFile() needs an empty work folder to take effect.
    bool prepareSources(const QString &bigSource, const QString &smallList)
    {
        QDir().mkpath(m.work + QStringLiteral("/source/small"));
        QElapsedTimer timer;
        timer.start();
        // A missing file has size 0 here, so with --big-mib 0 nothing is written.
        if (QFileInfo(bigSource).size() != m.bigSize && !writeSparseFile(bigSource, m.bigSize)) {
            say(QStringLiteral("cannot write ") + bigSource);
            return false;
        }
        QStringList paths;
        for (int i = 0; i < m.smallCount; ++i) {
            const QString path = m.work + QStringLiteral("/source/small/f%1.bin").arg(i, 5, 10, QLatin1Char('0'));
            if (QFileInfo(path).size() != m.smallSize && !writeFile(path, m.smallSize, quint32(i + 11))) {
                say(QStringLiteral("cannot write ") + path);
                return false;
            }
            paths << path;
        }
        QFile list(smallList);
        if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        list.write(paths.join(QLatin1Char('\n')).toUtf8());
        // The large file gets a list as well, of one path, because the send and web-send commands
        // are given lists rather than single files.
        QFile bigList(bigSource + QStringLiteral(".list"));
        if (!bigList.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        bigList.write(bigSource.toUtf8());
        say(QStringLiteral("Sources ready in %1 s: %2 (%3 bytes), %4 files of %5 bytes")
                .arg(timer.elapsed() / 1000.0, 0, 'f', 1)
                .arg(bigSource)
                .arg(m.bigSize)
                .arg(m.smallCount)
                .arg(m.smallSize));
        return true;
    }

    QString sizeLabel() const
    {
        // Whole GiB are printed as such: 2048 MiB gives "2 GiB", while 1536 MiB stays "1536 MiB".
        return m.bigSize % (qint64(1) << 30) == 0 ? QStringLiteral("%1 GiB").arg(m.bigSize >> 30)
                                                  : QStringLiteral("%1 MiB").arg(m.bigSize >> 20);
    }

    QString receiveDir() const { return m.work + QStringLiteral("/received"); }

    void clearReceived()
    {
        // Gives back the tmpfs memory of earlier files and makes sure that the file counts in
        // small() and rsyncReference() see just the files of the current round.
        QDir(receiveDir()).removeRecursively();
        QDir().mkpath(receiveDir());
    }

    // The raw TCP reference: best of two runs, in MB/s.
    double rawReference(const QString &source)
    {
        double best = 0;
        // Two rounds, and the faster one counts: interference can slow a transfer but hardly speed
        // it up, so the best round is nearest to what the link can do.
        for (int round = 0; round < 2; ++round) {
            const QString out = receiveDir() + QStringLiteral("/raw.bin");
            // The receiver has to print READY before the sender starts, or the connection could be
            // refused. Both peers live for one round; at its end the sender is destroyed first,
            // then the receiver.
            Peer receiver(m.nsReceiver, m.peer,
                          {QStringLiteral("raw-receive"), QStringLiteral("--port"), QString::number(kRawPort),
                           QStringLiteral("--out"), out});
            if (receiver.waitFor(QStringLiteral("READY"), 10000).isEmpty()) {
                broken(QStringLiteral("raw receiver did not start"));
                return 0;
            }
            Peer sender(m.nsSender, m.peer,
                        {QStringLiteral("raw-send"), QStringLiteral("--host"), QLatin1String(kReceiverIp),
                         QStringLiteral("--port"), QString::number(kRawPort), QStringLiteral("--file"), source});
            const QString sent = sender.waitFor(QStringLiteral("RAW-SENT"), 600000);
            const QString received = receiver.waitFor(QStringLiteral("RAW-RECEIVED"), 10000);
            // The sender's line reads RAW-SENT, bytes, seconds, and the second word of the
            // receiver's line is its own byte count. Checking that count against bigSize keeps a
            // cut-off transfer from becoming the reference.
            const auto words = sent.split(QLatin1Char(' '));
            if (words.size() < 3 || received.split(QLatin1Char(' ')).value(1).toLongLong() != m.bigSize) {
                broken(QStringLiteral("raw TCP reference failed (%1 / %2)").arg(sent, received));
                return 0;
            }
            // For 2 GiB in 2 s this is 2,147,483,648 / 2 / 1e6, or 1073.7 MB/s.
            const double rate = words[1].toDouble() / words[2].toDouble() / 1e6;
            say(QStringLiteral("  raw TCP reference, round %1: %2 s, %3 MB/s")
                    .arg(round + 1)
                    .arg(words[2].toDouble(), 0, 'f', 3)
                    .arg(rate, 0, 'f', 1));
            best = std::max(best, rate);
            QFile::remove(out);
        }
        return best;
    }

    // The rsync reference for the small files: `rsync -a` over ssh
    // (aes128-gcm) from the sender's host into the receiver's, through an
    // sshd started here in the receiver's namespace with its own host key,
    // client key and configuration. Best of two rounds, in files per second;
    // 0 when it could not run.
    double rsyncReference()
    {
        say(QString());
        say(QStringLiteral("rsync -a over ssh (aes128-gcm@openssh.com), %1 files of %2 bytes")
                .arg(m.smallCount)
                .arg(m.smallSize));
        // With a path list given, findExecutable() searches that list and not PATH, which may lack
        // /usr/sbin. The result is an absolute path, which sshd demands because it executes itself
        // again.
        const QString sshd = QStandardPaths::findExecutable(QStringLiteral("sshd"), {QStringLiteral("/usr/sbin")});
        if (sshd.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("rsync")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("ssh-keygen")).isEmpty()) {
            broken(QStringLiteral(
                "rsync reference: sshd, ssh-keygen or rsync is missing (scripts/setup.sh installs them)"));
            return 0;
        }
        // Keys and configuration live in the homes folder, on the ordinary disk.
        const QString dir = m.homes + QStringLiteral("/ssh");
        QDir().mkpath(dir);
        QDir().mkpath(QStringLiteral("/run/sshd")); // sshd's privilege separation folder
        const QString hostKey = dir + QStringLiteral("/host_key");
        const QString clientKey = dir + QStringLiteral("/client_key");
        // ssh-keygen asks before it overwrites a key, and no one is there to answer, so old files
        // are removed first.
        for (const QString &key : {hostKey, clientKey}) {
            QFile::remove(key);
            QFile::remove(key + QStringLiteral(".pub"));
            QProcess keygen;
            keygen.start(QStringLiteral("ssh-keygen"),
                         {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                          QString(), QStringLiteral("-f"), key});
            if (!keygen.waitForFinished(10000) || keygen.exitCode() != 0) {
                broken(QStringLiteral("rsync reference: ssh-keygen failed"));
                return 0;
            }
        }
        QFile::remove(dir + QStringLiteral("/authorized_keys"));
        QFile::copy(clientKey + QStringLiteral(".pub"), dir + QStringLiteral("/authorized_keys"));
        const QString config = dir + QStringLiteral("/sshd_config");
        {
            QFile f(config);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                broken(QStringLiteral("rsync reference: cannot write ") + config);
                return 0;
            }
            // Logins are by key alone, and as root, the user the client names. sshd offers the one
            // cipher that the client asks for and no compression, so both rounds measure the same
            // kind of work.
            f.write(QStringLiteral(
                        "ListenAddress %1\nPort %2\nHostKey %3\nAuthorizedKeysFile %4/authorized_keys\n"
                        "PidFile %4/sshd.pid\nPermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                        "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\nCiphers aes128-gcm@openssh.com\n"
                        "Compression no\nLogLevel ERROR\n")
                        .arg(QLatin1String(kReceiverIp))
                        .arg(kSshPort)
                        .arg(hostKey, dir)
                        .toUtf8());
        }
        QProcess server;
        server.setProcessChannelMode(QProcess::ForwardedChannels);
        // -D stays in the foreground (ended with this function), -e logs to stderr.
        server.start(QStringLiteral("ip"),
                     {QStringLiteral("netns"), QStringLiteral("exec"), m.nsReceiver, sshd, QStringLiteral("-D"),
                      QStringLiteral("-e"), QStringLiteral("-f"), config});
        // Declared after `server`, so on every return below it runs first and ends sshd before the
        // QProcess object is destroyed. sshd is asked to stop and killed if that takes more than 3
        // s.
        const auto stopServer = qScopeGuard([&server] {
            server.terminate();
            if (!server.waitForFinished(3000)) {
                server.kill();
                server.waitForFinished(3000);
            }
        });
        // The text is used twice, as a shell command in the probe and as rsync's -e value, and
        // both split it at spaces, so the key's path must hold none. BatchMode makes ssh fail
        // instead of asking. The host key is new in this run, so no known-hosts file is read or
        // kept.
        const QString ssh =
            QStringLiteral("ssh -F /dev/null -p %1 -i %2 -c aes128-gcm@openssh.com -o BatchMode=yes "
                           "-o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR")
                .arg(kSshPort)
                .arg(clientKey);
        // sshd needs a moment to listen: retry a trivial command first.
        QString output;
        int ready = -1;
        // Up to 50 tries with 100 ms after a failed one, which gives sshd about 5 s or more to
        // come up. The last output is kept for the failure message.
        for (int attempt = 0; attempt < 50 && ready != 0; ++attempt) {
            ready = runIn(m.nsSender, QStringLiteral("sh"),
                          {QStringLiteral("-c"), ssh + QStringLiteral(" root@%1 true").arg(QLatin1String(kReceiverIp))},
                          10000, &output);
            if (ready != 0)
                QThread::msleep(100);
        }
        if (ready != 0) {
            broken(QStringLiteral("rsync reference: ssh to the receiver failed: ") + output);
            return 0;
        }
        // The trailing slash makes rsync copy what is in the folder and not the folder itself, so
        // the files land directly in `target`, where they are counted.
        const QString source = m.work + QStringLiteral("/source/small/");
        const QString target = receiveDir() + QStringLiteral("/rsync/");
        double best = 0;
        for (int round = 0; round < 2; ++round) {
            // Both rounds need an empty target, or rsync would find the files in place and skip
            // them.
            clearReceived();
            // Index 0 is the receiving side, 1 the sending side. The listening sshd is a child
            // that is still running, so its time doesn't enter the second figure.
            const double cpuBefore[2] = {childrenCpuSeconds(server.processId()), ownChildrenCpuSeconds()};
            QElapsedTimer timer;
            timer.start();
            const int code = runIn(m.nsSender, QStringLiteral("rsync"),
                                   {QStringLiteral("-a"), QStringLiteral("-e"), ssh, source,
                                    QStringLiteral("root@%1:%2").arg(QLatin1String(kReceiverIp), target)},
                                   600000, &output);
            const double seconds = timer.nsecsElapsed() / 1e9;
            const auto saved = QDir(target).entryInfoList(QDir::Files);
            if (code != 0 || saved.size() != m.smallCount) {
                broken(QStringLiteral("rsync reference failed (exit %1, %2 files): %3")
                           .arg(code)
                           .arg(saved.size())
                           .arg(output));
                return 0;
            }
            const double rate = m.smallCount / seconds;
            // The receiving side's sshd session (and its rsync) is waited
            // for by the listening sshd a moment after the client ends.
            QThread::msleep(500);
            // 10,000 files of 4 KiB are 40,960,000 bytes or 0.038 GiB, so one CPU second in a
            // round shows as about 26 s per GiB.
            const double gib = double(m.smallCount) * double(m.smallSize) / kGiB;
            const double cpu[2] = {(childrenCpuSeconds(server.processId()) - cpuBefore[0]) / gib,
                                   (ownChildrenCpuSeconds() - cpuBefore[1]) / gib};
            say(QStringLiteral("  rsync round %1: %2 s, %3 files/s; CPU per GiB: receiver (sshd, rsync) %4 s, "
                               "sender (rsync, ssh) %5 s")
                    .arg(round + 1)
                    .arg(seconds, 0, 'f', 3)
                    .arg(rate, 0, 'f', 0)
                    .arg(cpu[0], 0, 'f', 1)
                    .arg(cpu[1], 0, 'f', 1));
            best = std::max(best, rate);
            for (int side = 0; side < 2; ++side) {
                // 0 stands for "not measured": the first positive value is taken, then a lower one
                // replaces it. The two sides are treated apart, so their figures may stem from
                // different rounds, and from another round than the best speed.
                if (cpu[side] > 0 && (m_rsyncCpuPerGiB[side] <= 0 || cpu[side] < m_rsyncCpuPerGiB[side]))
                    m_rsyncCpuPerGiB[side] = cpu[side];
            }
        }
        clearReceived();
        return best;
    }

    // Web send, served from the sender's host: an instance sharing the
    // listed files, accepting every browser at once.
    std::unique_ptr<Peer> startWebSend(bool https, const QString &list, const QString &tag, QString *base)
    {
        QStringList args{QStringLiteral("web-send"),
                         QStringLiteral("--home"),
                         m.homes + QStringLiteral("/web-send-") + tag,
                         QStringLiteral("--port"),
                         QString::number(kServerPort),
                         QStringLiteral("--list"),
                         list};
        if (https)
            args << QStringLiteral("--https");
        auto peer = std::make_unique<Peer>(m.nsSender, m.peer, args);
        const QString ready = peer->waitFor(QStringLiteral("READY"), 30000);
        if (ready.isEmpty()) {
            broken(QStringLiteral("%1: the web-send instance did not start").arg(tag));
            return nullptr;
        }
        *base = QStringLiteral("%1://%2:%3")
                    .arg(https ? QStringLiteral("https") : QStringLiteral("http"), QLatin1String(kSenderIp))
                    .arg(ready.split(QLatin1Char(' ')).value(1));
        return peer;
    }

    // The browser's request for the offer, made with curl from the
    // receiver's host; answers the offer's JSON, or nothing.
    QJsonObject askForOffer(const QString &base, double *seconds = nullptr)
    {
        // The answer goes into a file, and standard output keeps just what -w prints, such as "200
        // 0.012": the status checked below and the seconds handed back.
        const QString answer = receiveDir() + QStringLiteral("/offer.json");
        QString output;
        const int code = runIn(m.nsReceiver, QStringLiteral("curl"),
                               {QStringLiteral("-sk"), QStringLiteral("-o"), answer, QStringLiteral("-w"),
                                QStringLiteral("%{http_code} %{time_total}"), QStringLiteral("-X"),
                                QStringLiteral("POST"), base + QStringLiteral("/api/corvane/v2/prepare-download")},
                               30000, &output);
        QFile f(answer);
        if (code != 0 || !output.startsWith(QLatin1String("200 ")) || !f.open(QIODevice::ReadOnly)) {
            say(QStringLiteral("  offer request failed: exit %1, %2").arg(code).arg(output));
            return {};
        }
        if (seconds)
            *seconds = output.split(QLatin1Char(' ')).value(1).toDouble();
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    // Downloads the large file from a web-send instance and judges the speed and the memory growth
    // of the serving process. The raw TCP figure comes first, as the yardstick; the minimal server
    // follows, to show how much of the distance lies with curl.
    void webSendDownload(bool https, const QString &source)
    {
        const QString scheme = https ? QStringLiteral("HTTPS") : QStringLiteral("HTTP");
        say(QString());
        say(QStringLiteral("Web send: one file of %1 bytes downloaded with curl over %2").arg(m.bigSize).arg(scheme));
        clearReceived();
        const qint64 available = availableMemory();
        // The received copy takes memory in the tmpfs: a 2 GiB file asks for 4 GiB available. A
        // skipped measurement is filed as broken, so the run doesn't end with 0.
        if (available >= 0 && available < m.bigSize + (qint64(2) << 30)) {
            broken(QStringLiteral("web send %1 download: skipped, only %2 MB of memory available")
                       .arg(scheme)
                       .arg(available / 1000000));
            return;
        }
        const double reference = rawReference(source);
        if (reference <= 0)
            return;
        QString base;
        auto server =
            startWebSend(https, source + QStringLiteral(".list"), QStringLiteral("big-") + scheme.toLower(), &base);
        if (!server)
            return;
        // The download address needs the session and file identifiers of an offer, so the offer
        // has to be asked for first. keys().value(0) picks the single shared file, or an empty
        // text if the offer holds none.
        const QJsonObject offer = askForOffer(base);
        const QString sessionId = offer.value(QStringLiteral("sessionId")).toString();
        const QString fileId = offer.value(QStringLiteral("files")).toObject().keys().value(0);
        if (sessionId.isEmpty() || fileId.isEmpty()) {
            broken(QStringLiteral("web send %1 download: no offer").arg(scheme));
            return;
        }
        QThread::msleep(1000); // let the start settle
        const qint64 pid = server->pid();
        // Idle memory is read after the settling pause, and the kernel's peak is reset right after
        // it, so the peak covers the download and not the start-up.
        const qint64 idle = statusKb(pid, "VmRSS");
        qint64 sampled = idle;
        resetPeak(pid);
        const QString received = receiveDir() + QStringLiteral("/big.bin");
        const QString url =
            QStringLiteral("%1/api/corvane/v2/download?sessionId=%2&fileId=%3").arg(base, sessionId, fileId);
        const QStringList words = download(url, received, [&] { sampled = std::max(sampled, statusKb(pid, "VmRSS")); });
        // The higher of the kernel's peak and the samples taken during the download. Should VmHWM
        // be unreadable, its -1 loses to the samples.
        const qint64 peak = std::max(statusKb(pid, "VmHWM"), sampled);
        if (!downloaded(words, source, received, QStringLiteral("web send %1 download").arg(scheme)))
            return;
        const double seconds = words.value(2).toDouble();
        const double rate = double(m.bigSize) / seconds / 1e6;
        const double ratio = rate / reference;
        // Encryption costs processor time, so HTTPS has to reach a smaller share: against a raw
        // 1000 MB/s, 400 MB/s is enough, while HTTP needs 600.
        const double needed = https ? 0.4 : 0.6;
        say(QStringLiteral("  curl: %1 s, %2 MB/s").arg(seconds, 0, 'f', 3).arg(rate, 0, 'f', 1));
        summary(QStringLiteral(
                    "web send, %1 file downloaded over %2: %3 MB/s; raw TCP reference %4 MB/s; ratio %5 (needs >= %6)")
                    .arg(sizeLabel(), scheme)
                    .arg(rate, 0, 'f', 1)
                    .arg(reference, 0, 'f', 1)
                    .arg(ratio, 0, 'f', 2)
                    .arg(needed, 0, 'f', 1),
                ratio >= needed);
        // An unreadable idle figure is -1 and fails the line below through `idle > 0`, so a
        // missing reading isn't taken for small growth.
        const double growth = mb(peak - idle);
        summary(QStringLiteral("web send, %1 file over %2, memory: idle %3 MB, peak %4 MB, +%5 MB (limit +20 MB)")
                    .arg(sizeLabel(), scheme)
                    .arg(mb(idle), 0, 'f', 1)
                    .arg(mb(peak), 0, 'f', 1)
                    .arg(growth, 0, 'f', 1),
                idle > 0 && growth <= 20.0);
        // The instance is stopped first, so that it takes no processor time or memory from the
        // next reference.
        server.reset();
        plainServerReference(https, source, reference);
    }

    // curl downloading into `out` from the receiver's host; calls `tick`
    // every 10 ms meanwhile. Answers curl's status, size and seconds.
    QStringList download(const QString &url, const QString &out, const std::function<void()> &tick)
    {
        QProcess curl;
        curl.start(QStringLiteral("ip"),
                   {QStringLiteral("netns"), QStringLiteral("exec"), m.nsReceiver, QStringLiteral("curl"),
                    QStringLiteral("-sk"), QStringLiteral("-o"), out, QStringLiteral("-w"),
                    QStringLiteral("%{http_code} %{size_download} %{time_total}"), url});
        QElapsedTimer timer;
        timer.start();
        while (!curl.waitForFinished(10) && timer.elapsed() < 600000)
            tick();
        // A good run gives three words: status, bytes, seconds. A failing curl gets "exit" and its
        // code put in front, so that the first word isn't "200" and downloaded() refuses it.
        QStringList words = QString::fromUtf8(curl.readAllStandardOutput()).split(QLatin1Char(' '));
        if (curl.exitCode() != 0)
            words.prepend(QStringLiteral("exit %1").arg(curl.exitCode()));
        return words;
    }

    // Whether the download is complete and equal to the source; removes it.
    bool downloaded(const QStringList &words, const QString &source, const QString &received, const QString &what)
    {
        if (words.value(0) != QLatin1String("200") || words.value(1).toLongLong() != m.bigSize) {
            broken(QStringLiteral("%1 failed: %2").arg(what, words.join(QLatin1Char(' '))));
            return false;
        }
        if (!sameContent(source, received)) {
            broken(QStringLiteral("%1: the downloaded file differs from the source").arg(what));
            return false;
        }
        QFile::remove(received);
        return true;
    }

    // What curl itself reaches over the scheme: the same file downloaded
    // the same way from a minimal blocking server (transfer_peer
    // file-server, OpenSSL's defaults), best of two rounds. Context only.
    void plainServerReference(bool https, const QString &source, double reference)
    {
        const QString scheme = https ? QStringLiteral("HTTPS") : QStringLiteral("HTTP");
        QStringList args{QStringLiteral("file-server"), QStringLiteral("--port"), QString::number(kPlainServerPort),
                         QStringLiteral("--file"), source};
        if (https)
            args << QStringLiteral("--https");
        Peer server(m.nsSender, m.peer, args);
        if (server.waitFor(QStringLiteral("READY"), 30000).isEmpty()) {
            broken(QStringLiteral("the minimal %1 file server did not start").arg(scheme));
            return;
        }
        const QString url = QStringLiteral("%1://%2:%3/file")
                                .arg(https ? QStringLiteral("https") : QStringLiteral("http"), QLatin1String(kSenderIp))
                                .arg(kPlainServerPort);
        const QString received = receiveDir() + QStringLiteral("/big.bin");
        double best = 0;
        for (int round = 0; round < 2; ++round) {
            const QStringList words = download(url, received, [] {});
            if (!downloaded(words, source, received, QStringLiteral("minimal %1 server download").arg(scheme)))
                return;
            const double rate = double(m.bigSize) / words.value(2).toDouble() / 1e6;
            say(QStringLiteral("  curl from a minimal %1 server, round %2: %3 MB/s")
                    .arg(scheme)
                    .arg(round + 1)
                    .arg(rate, 0, 'f', 1));
            best = std::max(best, rate);
        }
        m_summary << QStringLiteral(
                         "info    curl from a minimal server over %1 (its own ceiling): %2 MB/s; ratio %3 of raw TCP")
                         .arg(scheme)
                         .arg(best, 0, 'f', 1)
                         .arg(best / reference, 0, 'f', 2);
    }

    // The offer of many files: the time from the browser's request to its
    // answer (the request is accepted as soon as it arrives), median of five.
    void webSendOffer(bool https)
    {
        const QString scheme = https ? QStringLiteral("HTTPS") : QStringLiteral("HTTP");
        say(QString());
        say(QStringLiteral("Web send: the offer of %1 files over %2").arg(m.offerCount).arg(scheme));
        clearReceived();
        const QString list = m.work + QStringLiteral("/source/offer.list");
        {
            QStringList paths;
            for (int i = 0; i < m.offerCount; ++i) {
                const QString path = m.work + QStringLiteral("/source/offer/f%1.bin").arg(i, 5, 10, QLatin1Char('0'));
                QDir().mkpath(QFileInfo(path).path());
                if (!QFileInfo::exists(path) && !writeFile(path, 4096, quint32(i + 7))) {
                    broken(QStringLiteral("cannot write ") + path);
                    return;
                }
                paths << path;
            }
            QFile f(list);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return;
            f.write(paths.join(QLatin1Char('\n')).toUtf8());
        }
        QString base;
        auto server = startWebSend(https, list, QStringLiteral("offer-") + scheme.toLower(), &base);
        if (!server)
            return;
        askForOffer(base); // the first connection's set-up is not the offer's
        QList<double> times;
        for (int round = 0; round < 5; ++round) {
            double seconds = 0;
            const QJsonObject offer = askForOffer(base, &seconds);
            // The files are keyed by identifier in a JSON object, so its size is the number
            // offered. A failed request gives an empty object, which shows as 0 files.
            const int files = int(offer.value(QStringLiteral("files")).toObject().size());
            if (files != m.offerCount) {
                broken(QStringLiteral("web send %1 offer: %2 files offered, %3 shared")
                           .arg(scheme)
                           .arg(files)
                           .arg(m.offerCount));
                return;
            }
            times << seconds * 1000;
            say(QStringLiteral("  round %1: %2 ms").arg(round + 1).arg(seconds * 1000, 0, 'f', 1));
        }
        // The function's full name is needed, because the new variable hides the short one from
        // its own initializer on. Of the five values, the third smallest is taken.
        const double median = kvr::bench::median(times);
        summary(QStringLiteral("web send, offer of %1 files over %2: answered in %3 ms (median of 5, from the request; "
                               "needs < 50 ms)")
                    .arg(m.offerCount)
                    .arg(scheme)
                    .arg(median, 0, 'f', 1),
                median < 50.0);
    }

    // The two running instances of one transfer. Members are destroyed in reverse order, so the
    // sender ends before the receiver it talks to.
    struct Pair {
        std::unique_ptr<Peer> receiver;
        std::unique_ptr<Peer> sender;
        QString fingerprint;
    };

    std::optional<Pair> startPair(bool https, const QString &tag)
    {
        Pair pair;
        QStringList args{QStringLiteral("receive"),
                         QStringLiteral("--home"),
                         m.homes + QStringLiteral("/receiver-") + tag,
                         QStringLiteral("--dest"),
                         receiveDir(),
                         QStringLiteral("--port"),
                         QString::number(kServerPort)};
        if (https)
            args << QStringLiteral("--https");
        // Both peers are started before either is waited for, so their start-up times overlap. If
        // one fails, leaving the function ends both.
        pair.receiver = std::make_unique<Peer>(m.nsReceiver, m.peer, args);
        pair.sender = std::make_unique<Peer>(
            m.nsSender, m.peer,
            QStringList{QStringLiteral("send"), QStringLiteral("--home"), m.homes + QStringLiteral("/sender-") + tag});
        const QString ready = pair.receiver->waitFor(QStringLiteral("READY"), 30000);
        if (ready.isEmpty() || pair.sender->waitFor(QStringLiteral("READY"), 30000).isEmpty()) {
            broken(QStringLiteral("%1: the instances did not start").arg(tag));
            return std::nullopt;
        }
        pair.fingerprint = ready.split(QLatin1Char(' ')).value(2);
        return pair;
    }

    // The sender's SENT line taken apart, with the receiver's END line beside it, so that callers
    // can demand success from both sides.
    struct Sent {
        int finished = 0;
        int failed = 0;
        qint64 bytes = 0;
        double seconds = 0;
        double offerSeconds = -1;
        QString error;
        QString receiverEnd;
    };

    std::optional<Sent> transfer(Pair &pair, bool https, const QString &list, int timeoutMs,
                                 const std::function<void()> &tick = {})
    {
        // The words of the command are the upload path, address, port, 1 for HTTPS or 0,
        // fingerprint, and the list last. Their order is part of the agreement with transfer_peer.
        pair.sender->write(QStringLiteral("send %1 %2 %3 %4 %5 %6")
                               .arg(m.sender, QLatin1String(kReceiverIp))
                               .arg(kServerPort)
                               .arg(https ? 1 : 0)
                               .arg(pair.fingerprint, list));
        // An empty line means a time-out or an ended sender, and no result is returned. A SENT
        // line that tells of failed files still gives a result, with its counts and error text.
        const QString line = pair.sender->waitFor(QStringLiteral("SENT"), timeoutMs, tick);
        if (line.isEmpty())
            return std::nullopt;
        const QStringList words = line.split(QLatin1Char(' '));
        Sent sent;
        sent.finished = words.value(1).toInt();
        sent.failed = words.value(2).toInt();
        sent.bytes = words.value(3).toLongLong();
        sent.seconds = words.value(4).toDouble();
        sent.offerSeconds = words.value(5).toDouble();
        // The error text may contain spaces, so it is put together from the seventh word on.
        sent.error = words.mid(6).join(QLatin1Char(' '));
        // Without an END line within 10 s this stays empty, and the callers' startsWith() test
        // then fails.
        sent.receiverEnd = pair.receiver->waitFor(QStringLiteral("END"), 10000);
        return sent;
    }

    // Measures the large upload: speed against the raw pipe, CPU time per GiB, and memory growth
    // of both instances. The early returns come after a broken() call, here or in the function
    // called, so a missing figure shows up in the summary.
    void big(bool https, const QString &source)
    {
        const QString scheme = https ? QStringLiteral("HTTPS") : QStringLiteral("HTTP");
        say(QString());
        say(QStringLiteral("One file of %1 bytes over %2").arg(m.bigSize).arg(scheme));
        clearReceived();
        // The received copy lives in memory (tmpfs): never push the machine
        // into reclaim or the OOM killer, which would measure nothing but that.
        const qint64 available = availableMemory();
        if (available >= 0 && available < m.bigSize + (qint64(2) << 30)) {
            broken(
                QStringLiteral("%1 large file: skipped, only %2 MB of memory available (needs the file size + 2 GiB)")
                    .arg(scheme)
                    .arg(available / 1000000));
            return;
        }
        const double reference = rawReference(source);
        if (reference <= 0)
            return;
        auto pair = startPair(https, QStringLiteral("big-") + scheme.toLower());
        if (!pair)
            return;
        QThread::msleep(1000); // let start-up work settle
        const qint64 pids[2] = {pair->receiver->pid(), pair->sender->pid()};
        qint64 idle[2], sampled[2];
        for (int i = 0; i < 2; ++i) {
            idle[i] = statusKb(pids[i], "VmRSS");
            sampled[i] = idle[i];
            resetPeak(pids[i]);
        }
        // Passed to transfer() as its tick, so it reads both processes about every 10 ms while the
        // sender's answer is awaited.
        auto sample = [&] {
            for (int i = 0; i < 2; ++i)
                sampled[i] = std::max(sampled[i], statusKb(pids[i], "VmRSS"));
        };
        const double cpuBefore[2] = {cpuSeconds(pids[0]), cpuSeconds(pids[1])};
        const auto sent = transfer(*pair, https, source + QStringLiteral(".list"), 600000, sample);
        const double cpu[2] = {cpuSeconds(pids[0]) - cpuBefore[0], cpuSeconds(pids[1]) - cpuBefore[1]};
        qint64 peak[2];
        // Read while both peers are still running; once they have ended, /proc has no entry for
        // them.
        for (int i = 0; i < 2; ++i)
            peak[i] = std::max(statusKb(pids[i], "VmHWM"), sampled[i]);
        const QString received = receiveDir() + QStringLiteral("/big.bin");
        // Both sides have to agree: one finished file for the sender and "END finished" from the
        // receiver.
        if (!sent || sent->finished != 1 || !sent->receiverEnd.startsWith(QLatin1String("END finished"))) {
            broken(QStringLiteral("%1 large file: transfer failed (%2, receiver: %3)")
                       .arg(scheme, sent ? sent->error : QStringLiteral("no answer"),
                            sent ? sent->receiverEnd : QString()));
            return;
        }
        if (!sameContent(source, received)) {
            broken(QStringLiteral("%1 large file: the received file differs from the source").arg(scheme));
            return;
        }
        QFile::remove(received);
        // Bytes and seconds are the sender's own, so the start of the processes and the pauses
        // here aren't in the rate.
        const double rate = double(sent->bytes) / sent->seconds / 1e6;
        const double ratio = rate / reference;
        // Against a raw 1000 MB/s, HTTP needs 900 and HTTPS 600. Both shares are higher than in
        // webSendDownload(), where curl is the receiving end.
        const double needed = https ? 0.6 : 0.9;
        say(QStringLiteral("  ours: %1 s, %2 MB/s").arg(sent->seconds, 0, 'f', 3).arg(rate, 0, 'f', 1));
        const double gib = double(sent->bytes) / kGiB;
        m_summary << QStringLiteral("info    %1 file over %2, CPU per GiB (all threads): receiver %3 s, sender %4 s "
                                    "(over %5 s of transfer per GiB)")
                         .arg(sizeLabel(), scheme)
                         .arg(cpu[0] / gib, 0, 'f', 2)
                         .arg(cpu[1] / gib, 0, 'f', 2)
                         .arg(sent->seconds / gib, 0, 'f', 2);
        say(QStringLiteral("  ") + m_summary.last().mid(8));
        summary(QStringLiteral("%1 file over %2: %3 MB/s; raw TCP reference %4 MB/s; ratio %5 (needs >= %6)")
                    .arg(sizeLabel(), scheme)
                    .arg(rate, 0, 'f', 1)
                    .arg(reference, 0, 'f', 1)
                    .arg(ratio, 0, 'f', 2)
                    .arg(needed, 0, 'f', 1),
                ratio >= needed);
        const char *names[2] = {"receiver", "sender"};
        for (int i = 0; i < 2; ++i) {
            const double growth = mb(peak[i] - idle[i]);
            summary(QStringLiteral("%1 file over %2, %3 memory: idle %4 MB, peak %5 MB, +%6 MB (limit +40 MB)")
                        .arg(sizeLabel(), scheme, QLatin1String(names[i]))
                        .arg(mb(idle[i]), 0, 'f', 1)
                        .arg(mb(peak[i]), 0, 'f', 1)
                        .arg(growth, 0, 'f', 1),
                    idle[i] > 0 && growth <= 40.0);
        }
    }

    // Measures many small files: speed against rsync, memory during and after the session, CPU
    // time, and the number of connections. Unless rsync is turned off, rsyncReference() must have
    // run before, as its results are read from the members.
    void small(bool https, const QString &list)
    {
        const QString scheme = https ? QStringLiteral("HTTPS") : QStringLiteral("HTTP");
        say(QString());
        say(QStringLiteral("%1 files of %2 bytes over %3").arg(m.smallCount).arg(m.smallSize).arg(scheme));
        clearReceived();
        auto pair = startPair(https, QStringLiteral("small-") + scheme.toLower());
        if (!pair)
            return;
        QThread::msleep(500);
        // PassiveOpens counts the connections accepted in the receiver's namespace since it was
        // made, those of rsync and of an earlier scheme included, so it is the difference over
        // this transfer that tells something.
        const qint64 acceptedBefore = tcpCounter(m.nsReceiver, QStringLiteral("PassiveOpens"));
        const qint64 pid = pair->receiver->pid();
        const qint64 idle = statusKb(pid, "VmRSS");
        const qint64 idleSender = statusKb(pair->sender->pid(), "VmRSS");
        resetPeak(pid);
        resetPeak(pair->sender->pid());
        const double cpuBefore[2] = {cpuSeconds(pid), cpuSeconds(pair->sender->pid())};
        const auto sent = transfer(*pair, https, list, 600000);
        const double cpu[2] = {cpuSeconds(pid) - cpuBefore[0], cpuSeconds(pair->sender->pid()) - cpuBefore[1]};
        const qint64 accepted = tcpCounter(m.nsReceiver, QStringLiteral("PassiveOpens")) - acceptedBefore;
        // Without a sampling tick, the peaks here rest on VmHWM alone.
        const qint64 peak = statusKb(pid, "VmHWM");
        const qint64 peakSender = statusKb(pair->sender->pid(), "VmHWM");
        if (!sent || sent->finished != m.smallCount || !sent->receiverEnd.startsWith(QLatin1String("END finished"))) {
            broken(QStringLiteral("%1 small files: transfer failed (%2 finished, %3 failed, %4; receiver: %5)")
                       .arg(scheme)
                       .arg(sent ? sent->finished : 0)
                       .arg(sent ? sent->failed : 0)
                       .arg(sent ? sent->error : QStringLiteral("no answer"), sent ? sent->receiverEnd : QString()));
            return;
        }
        // The sender's count is checked against the folder: the files must be there in full number
        // and with the right size. Their contents aren't compared.
        const auto saved = QDir(receiveDir()).entryInfoList(QDir::Files);
        const bool allSaved = saved.size() == m.smallCount &&
            std::all_of(saved.begin(), saved.end(), [&](const QFileInfo &f) { return f.size() == m.smallSize; });
        if (!allSaved) {
            broken(QStringLiteral("%1 small files: %2 files in the receive folder").arg(scheme).arg(saved.size()));
            return;
        }
        // Memory after the session, once its last bookkeeping is done (the
        // history rows are saved in batches, the allocator trimmed): back
        // within 20 MB of where it was before, on both sides.
        QThread::msleep(3000);
        const qint64 afterSession[2] = {statusKb(pid, "VmRSS"), statusKb(pair->sender->pid(), "VmRSS")};
        const qint64 before[2] = {idle, idleSender};
        const char *sides[2] = {"receiver", "sender"};
        for (int i = 0; i < 2; ++i) {
            // Negative when memory fell below the idle level. That passes the limit, and the minus
            // sign comes from the number itself, so a plus is added just for the other cases.
            const double kept = mb(afterSession[i] - before[i]);
            summary(QStringLiteral("%1 files of 4 KiB over %2, %3 memory after the session: before %4 MB, "
                                   "3 s after %5 MB, %6%7 MB (limit +20 MB)")
                        .arg(m.smallCount)
                        .arg(scheme, QLatin1String(sides[i]))
                        .arg(mb(before[i]), 0, 'f', 1)
                        .arg(mb(afterSession[i]), 0, 'f', 1)
                        .arg(kept >= 0 ? QStringLiteral("+") : QString())
                        .arg(kept, 0, 'f', 1),
                    before[i] > 0 && afterSession[i] > 0 && kept <= 20.0);
        }
        // The offer: how long before the first upload, and the memory each
        // file costs while the session runs (peak over idle, per file).
        if (sent->offerSeconds >= 0)
            info(QStringLiteral("%1 files of 4 KiB over %2: the offer was answered after %3 s (%4 us per file)")
                     .arg(m.smallCount)
                     .arg(scheme)
                     .arg(sent->offerSeconds, 0, 'f', 3)
                     .arg(sent->offerSeconds * 1e6 / m.smallCount, 0, 'f', 1));
        // kB of 1024 bytes times 1.024 gives KB of 1000: a growth of 10,240 kB over 10,000 files
        // is 1.05 KB per file.
        info(QStringLiteral("%1 files of 4 KiB over %2, peak memory over idle per file: receiver %3 KB, sender %4 KB")
                 .arg(m.smallCount)
                 .arg(scheme)
                 .arg(double(peak - idle) * 1.024 / m.smallCount, 0, 'f', 2)
                 .arg(double(peakSender - idleSender) * 1.024 / m.smallCount, 0, 'f', 2));
        // Processor time per GiB moved, printed beside rsync's on the same
        // side; what is judged is the speed below.
        const double gib = double(m.smallCount) * double(m.smallSize) / kGiB;
        for (int i = 0; i < 2; ++i) {
            const double perGiB = cpu[i] / gib;
            const double reference = m_rsyncCpuPerGiB[i];
            const QString line = QStringLiteral("%1 files of 4 KiB over %2, %3 CPU per GiB (all threads): %4 s")
                                     .arg(m.smallCount)
                                     .arg(scheme, QLatin1String(sides[i]))
                                     .arg(perGiB, 0, 'f', 1);
            if (reference <= 0)
                info(line + QStringLiteral("; rsync reference not measured"));
            else
                info(line +
                     QStringLiteral("; rsync over ssh %1 s; ratio %2")
                         .arg(reference, 0, 'f', 1)
                         .arg(perGiB / reference, 0, 'f', 2));
        }
        const double rate = sent->finished / sent->seconds;
        // Needed: half as fast again as rsync over ssh on the same link.
        const double needed = 1.5 * m_rsyncRate;
        say(QStringLiteral("  ours: %1 s, %2 files/s; CPU time per file (all threads): receiver %3 us, sender %4 us")
                .arg(sent->seconds, 0, 'f', 3)
                .arg(rate, 0, 'f', 0)
                .arg(cpu[0] * 1e6 / m.smallCount, 0, 'f', 0)
                .arg(cpu[1] * 1e6 / m.smallCount, 0, 'f', 0));
        const QString figures = QStringLiteral("TCP connections accepted: %1; receiver memory idle %2 MB, peak %3 MB")
                                    .arg(accepted)
                                    .arg(mb(idle), 0, 'f', 1)
                                    .arg(mb(peak), 0, 'f', 1);
        // Both branches demand exactly one accepted connection, so a transfer that opens a second
        // one misses its target even when it is fast enough.
        if (!m.rsync) {
            // Nothing to compare with: the line says so instead of passing.
            skipped(QStringLiteral("%1 files of 4 KiB over %2: %3 files/s; rsync reference skipped (--no-rsync); %4")
                        .arg(m.smallCount)
                        .arg(scheme)
                        .arg(rate, 0, 'f', 0)
                        .arg(figures),
                    accepted == 1);
        } else {
            summary(QStringLiteral("%1 files of 4 KiB over %2: %3 files/s; rsync -a over ssh reference %4 files/s; "
                                   "ratio %5 (needs >= 1.5); %6")
                        .arg(m.smallCount)
                        .arg(scheme)
                        .arg(rate, 0, 'f', 0)
                        .arg(m_rsyncRate, 0, 'f', 0)
                        .arg(m_rsyncRate > 0 ? rate / m_rsyncRate : 0.0, 0, 'f', 2)
                        .arg(figures),
                    needed > 0 && rate >= needed && accepted == 1);
        }
        clearReceived();
    }

    // Records a judged line; a single miss marks the whole run. The line is printed at once
    // without its verdict, which appears in the closing summary.
    void summary(const QString &line, bool ok)
    {
        m_missed = m_missed || !ok;
        m_summary << (ok ? QStringLiteral("ok      ") : QStringLiteral("MISSED  ")) + line;
        say(QStringLiteral("  ") + line);
    }

    // A figure whose reference was not measured: not judged against it;
    // `ok` covers what is still checked.
    void skipped(const QString &line, bool ok)
    {
        m_missed = m_missed || !ok;
        m_summary << (ok ? QStringLiteral("skipped ") : QStringLiteral("MISSED  ")) + line;
        say(QStringLiteral("  ") + line);
    }

    // A figure with no target here.
    void info(const QString &line)
    {
        m_summary << QStringLiteral("info    ") + line;
        say(QStringLiteral("  ") + line);
    }

    // For a measurement that could not be carried out or gave wrong data. It doesn't stop the run:
    // the caller returns and the next measurement goes on, but run() ends with 1.
    void broken(const QString &line)
    {
        m_broken = true;
        m_summary << QStringLiteral("FAILED  ") + line;
        say(QStringLiteral("  FAILED ") + line);
    }

    Settings m;
    double m_rsyncRate = 0;
    double m_rsyncCpuPerGiB[2] = {0, 0}; // receiver, sender; the lower of the two rounds
    QStringList m_summary;
    bool m_missed = false;
    bool m_broken = false;
};

} // namespace

// Reads the options, builds the two-host network, runs Bench and takes the network down again. The
// checks that need no network come first, so those exits have no namespaces to remove.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Transfer benchmark; run it through bench/transfer/run.sh."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("work"), QStringLiteral("folder for source and received files (a tmpfs)"),
         QStringLiteral("dir")},
        {QStringLiteral("sender"), QStringLiteral("session (the send session) or direct (the client calls)"),
         QStringLiteral("kind"), QStringLiteral(KVR_BENCH_DEFAULT_SENDER)},
        {QStringLiteral("big-mib"), QStringLiteral("size of the large file in MiB"), QStringLiteral("n"),
         QStringLiteral("2048")},
        {QStringLiteral("small-count"), QStringLiteral("number of small files"), QStringLiteral("n"),
         QStringLiteral("10000")},
        {QStringLiteral("schemes"), QStringLiteral("http,https or one of them"), QStringLiteral("list"),
         QStringLiteral("http,https")},
        {QStringLiteral("no-rsync"), QStringLiteral("skip the rsync reference of the small files")},
        {QStringLiteral("web-send"),
         QStringLiteral("the web-send figures instead: a large file downloaded with curl, "
                        "and the offer of many files")},
        {QStringLiteral("offer-count"), QStringLiteral("files in the web-send offer"), QStringLiteral("n"),
         QStringLiteral("1000")},
    });
    parser.process(app);
    if (geteuid() != 0) {
        say(QStringLiteral("needs root (network namespaces); run bench/transfer/run.sh"));
        return 1;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()) {
        say(QStringLiteral("the ip tool is missing"));
        return 1;
    }
    if (!parser.isSet(QStringLiteral("work"))) {
        say(QStringLiteral("--work is required"));
        return 1;
    }

    Settings s;
    s.peer = QCoreApplication::applicationDirPath() + QStringLiteral("/transfer_peer");
    s.work = QDir(parser.value(QStringLiteral("work"))).absolutePath();
    s.sender = parser.value(QStringLiteral("sender"));
    // MiB to bytes: 2048 becomes 2,147,483,648. Text that is no number gives 0, which leaves the
    // large file out; the same holds for the small count.
    s.bigSize = parser.value(QStringLiteral("big-mib")).toLongLong() << 20;
    s.smallCount = parser.value(QStringLiteral("small-count")).toInt();
    s.smallSize = 4096;
    s.schemes = parser.value(QStringLiteral("schemes")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    s.rsync = !parser.isSet(QStringLiteral("no-rsync"));
    s.webSend = parser.isSet(QStringLiteral("web-send"));
    s.offerCount = parser.value(QStringLiteral("offer-count")).toInt();
    if (s.webSend)
        s.smallCount = 0; // the small files are the transfer's
    // The homes (settings, database, log) stay on the ordinary disk.
    QTemporaryDir homes(QDir::tempPath() + QStringLiteral("/kvr-transfer-homes-XXXXXX"));
    // The folder is removed when `homes` goes out of scope at the end of main(), so that object
    // must outlive the run.
    s.homes = homes.path();

    // Two hosts, sender and receiver, joined by a veth pair.
    const QString prefix = QStringLiteral("kvrt%1").arg(getpid());
    s.nsSender = prefix + QStringLiteral("s");
    s.nsReceiver = prefix + QStringLiteral("r");
    const QString vs = QStringLiteral("kts%1").arg(getpid());
    const QString vr = QStringLiteral("ktr%1").arg(getpid());
    // Holds just the namespaces that were in fact created, so cleanup() deletes these and no
    // others.
    QStringList made;
    auto cleanup = [&] {
        // Deleting a namespace takes the veth end in it along, and with one end the other goes
        // too.
        for (const QString &ns : std::as_const(made))
            ip({QStringLiteral("netns"), QStringLiteral("del"), ns});
    };
    // The steps are chained by `ok`: after the first failure no further set-up command runs, so
    // the message printed tells the cause and not a consequence.
    bool ok = ip({"netns", "add", s.nsSender});
    if (ok)
        made << s.nsSender;
    ok = ok && ip({"netns", "add", s.nsReceiver});
    if (ok)
        made << s.nsReceiver;
    // The pair is created in the current namespace and its ends are then moved out, so both names
    // must be free here first.
    ok = ok && ip({"link", "add", vs, "type", "veth", "peer", "name", vr});
    ok = ok && ip({"link", "set", vs, "netns", s.nsSender});
    ok = ok && ip({"link", "set", vr, "netns", s.nsReceiver});
    ok = ok && ip({"-n", s.nsSender, "addr", "add", QStringLiteral("%1/24").arg(QLatin1String(kSenderIp)), "dev", vs});
    ok = ok &&
        ip({"-n", s.nsReceiver, "addr", "add", QStringLiteral("%1/24").arg(QLatin1String(kReceiverIp)), "dev", vr});
    for (const QString &ns : {s.nsSender, s.nsReceiver}) {
        ok = ok && ip({"-n", ns, "link", "set", "lo", "up"});
    }
    // The link carries traffic once both ends are up, so neither of these two lines can be left
    // out.
    ok = ok && ip({"-n", s.nsSender, "link", "set", vs, "up"});
    ok = ok && ip({"-n", s.nsReceiver, "link", "set", vr, "up"});
    if (!ok) {
        cleanup();
        return 1;
    }
    // Bench and the peers it started are gone at the end of this statement, before cleanup()
    // removes the namespaces they ran in.
    int result = Bench(s).run();
    cleanup();
    return result;
}
