// One whole instance (qml_peer: the real root view, offscreen) among many
// peers on the LAN: two test hosts joined by a bridge, "app" (10.80.0.1)
// running the instance and "swarm" running nearby_swarm, which plays --peers
// peers on addresses of its own (10.80.0.10 and up) that announce and answer
// as instances do.
//
// Phases, each watched for its own time while the instance is asked every
// 250 ms for its nearby counts (over standard input, answered by its main
// thread) and for `info` (curl from the swarm host):
//   silent   the instance starts among peers that do not answer (reference)
//   learn    it starts with an empty home among answering peers, then quits
//   restart  it starts again with that home (the devices it stored)
//   burst    every peer announces at once (three rounds), the instance answers
//   flood    (--flood) N announcements per second, each from a new fake
//            device, from one address naming a port of a third host
// Printed per phase: CPU seconds (all threads, and the main thread), resident
// memory at the start, its peak and at the end, the slowest answers, when
// every peer was listed, datagrams the instance's host dropped, and the
// swarm's counters (its register answers within 2 s, the call-backs it took,
// the most open at once).
//
// As root:
//   unshare --net sh -c 'ip link set lo up && exec bench_nearby_swarm [--peers 200] [--seconds 30] [--flood 100]'

#include "bench/support/bench_output.h"
#include "bench/support/proc_status.h"
#include "support/host_process.h"
#include "support/test_hosts.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include <unistd.h>

using namespace kvr::bench;
using kvr::test::HostProcess;
using kvr::test::TestHosts;

namespace {

// Takes the number from a line such as "VmRSS:   123456 kB": the key is matched with its colon,
// the rest is trimmed and cut at the first space, giving 123456. Returns 0 when the process is
// gone or the key is absent.
qint64 statusKb(qint64 pid, const QByteArray &key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Blocks for up to 20 s and returns standard output only; a program that could not start gives an
// empty string.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The UDP receive-buffer drops of a host so far.
qint64 udpDrops(const QString &ns)
{
    // These counters are kept per network namespace, so the file has to be read from inside the
    // host.
    const QStringList lines = run(QStringLiteral("ip"), {"netns", "exec", ns, "cat", "/proc/net/snmp"}).split('\n');
    QStringList names, values;
    for (const QString &line : lines) {
        // The colon and space keep the UdpLite lines out.
        if (!line.startsWith(QLatin1String("Udp: ")))
            continue;
        (names.isEmpty() ? names : values) = line.split(' ');
    }
    // Both lines start with the same "Udp:" word, so an index in one fits the other: if
    // RcvbufErrors is word 5 of the names, its count is word 5 of the values. -1 means the field
    // was not found.
    const qsizetype at = names.indexOf(QStringLiteral("RcvbufErrors"));
    return at < 0 ? -1 : values.value(at).toLongLong();
}

// Skips the three characters of "ok " and splits the rest, so "ok a=1 b=20" gives a=1 and b=20. A
// value that is not a number becomes 0, and a repeated key keeps its last value.
QMap<QString, qint64> parseCounters(const QString &answer)
{
    QMap<QString, qint64> counters;
    for (const QString &pair : answer.mid(3).split(' ', Qt::SkipEmptyParts))
        counters.insert(pair.section('=', 0, 0), pair.section('=', 1).toLongLong());
    return counters;
}

// -1 marks a count the instance did not report, which keeps it apart from a real 0 and below a
// peer target of 0 or more.
struct Counts {
    int known = -1;
    int online = -1;
    int listed = -1;
};

// Same answer format as parseCounters, but only three keys are taken, in whatever order they come;
// others are ignored.
Counts parseCounts(const QString &answer)
{
    Counts c;
    for (const QString &pair : answer.mid(3).split(' ', Qt::SkipEmptyParts)) {
        const int value = pair.section('=', 1).toInt();
        if (pair.startsWith(QLatin1String("known=")))
            c.known = value;
        else if (pair.startsWith(QLatin1String("online=")))
            c.online = value;
        else if (pair.startsWith(QLatin1String("listed=")))
            c.listed = value;
    }
    return c;
}

// The instance's nearby counts; an instance without the "nearby" command
// (an older build) is asked for the states themselves.
std::optional<Counts> askCounts(HostProcess &app)
{
    const QString answer = app.command(QStringLiteral("nearby"), 20000);
    if (answer.startsWith(QLatin1String("ok")))
        return parseCounts(answer);
    // Only an "error" answer leads to the fallback. Anything else that is not "ok" counts as
    // unanswered, so a stuck instance is not asked two more questions.
    if (!answer.startsWith(QLatin1String("error")))
        return std::nullopt;
    const QString nearby = app.command(QStringLiteral("state nearbyDevicesProvider"), 20000);
    const QString list = app.command(QStringLiteral("state connectionsListProvider"), 20000);
    if (!nearby.startsWith(QLatin1String("ok")) || !list.startsWith(QLatin1String("ok")))
        return std::nullopt;
    const QJsonObject n = QJsonDocument::fromJson(nearby.mid(3).toUtf8()).object();
    const QJsonObject l = QJsonDocument::fromJson(list.mid(3).toUtf8()).object();
    Counts c;
    c.known = int(n.value(QStringLiteral("devices")).toArray().size());
    c.online = int(n.value(QStringLiteral("onlineFPs")).toArray().size());
    // A listed device may be in either group, so the two sizes are added. A missing array counts
    // as 0.
    c.listed = int(l.value(QStringLiteral("outsideDevices")).toArray().size() +
                   l.value(QStringLiteral("myDevices")).toArray().size());
    return c;
}

// Holds what the phases share: the hosts, the swarm process and the run's settings. setUp has to
// succeed first; then each phase calls startApp, waits for the instance with waitReady and hands
// it to watch, which measures and prints. The instances belong to the caller, so one can be kept
// over several phases.
class Bench {
public:
    Bench(int peers, int seconds, QString instance)
        : m_peers(peers), m_seconds(seconds), m_instance(std::move(instance))
    {}

    bool setUp()
    {
        if (!m_hosts.create({QStringLiteral("app"), QStringLiteral("swarm")}))
            return false;
        for (int i = 0; i < m_peers; ++i) {
            if (!m_hosts.addAddress(QStringLiteral("swarm"), QStringLiteral("10.80.0.%1").arg(10 + i)))
                return false;
        }
        if (!m_hosts.addAddress(QStringLiteral("swarm"), QStringLiteral("10.80.0.250")))
            return false;
        // Started after all addresses exist, since it is told to use the whole range from the
        // first one on.
        m_swarm = std::make_unique<HostProcess>(
            m_hosts.ns(QStringLiteral("swarm")), QStringLiteral(KVR_NEARBY_SWARM),
            QStringList{"--first", "10.80.0.10", "--count", QString::number(m_peers), "--victim", "10.80.0.250:9999"});
        return !m_swarm->waitFor(QStringLiteral("ready"), 20000).isEmpty();
    }

    // Valid only after setUp has created the process; before that the pointer is null.
    HostProcess &swarm() { return *m_swarm; }

    // Returns without waiting for "ready". The home decides what the instance already knows: a
    // fresh directory starts it empty, while the one from the learn phase brings its stored
    // devices.
    std::unique_ptr<HostProcess> startApp(const QString &home)
    {
        auto app = std::make_unique<HostProcess>(m_hosts.ns(QStringLiteral("app")), m_instance,
                                                 QStringList{"--home", home, "--alias", "Bench"});
        return app;
    }

    // Watches the instance for `seconds` (from `clock`'s start), asking it
    // every 250 ms; `action` runs once after `actionAfterMs`.
    struct Figures {
        double cpu = 0;
        // Peak minus resident memory at the start of the watch, in MB.
        double growthMb = 0;
        // The slower of the two kinds of question, in milliseconds; 20000 or more if one went
        // unanswered.
        double worstMs = 0;
    };

    // The window starts at the clock's reading just before the loop and lasts the given seconds,
    // and the "all listed" and "all online" times count from there too. CPU, memory and drops are
    // differences against values read on entry, so what the instance spent before this call is not
    // in the CPU figure. The action runs on this thread, between two rounds of questions.
    Figures watch(const QString &phase, HostProcess &app, QElapsedTimer &clock, int seconds,
                  const std::function<void()> &action = {}, int actionAfterMs = 0)
    {
        const qint64 pid = app.pid();
        const QString stat = QStringLiteral("/proc/%1/stat").arg(pid);
        // The main thread's id equals the process id, so its own entry lies under task/ with the
        // same number.
        const QString mainStat = QStringLiteral("/proc/%1/task/%1/stat").arg(pid);
        const double cpu0 = cpuSeconds(stat), main0 = cpuSeconds(mainStat);
        const qint64 rss0 = statusKb(pid, "VmRSS");
        {
            // Writing 5 resets the kernel's peak resident size (VmHWM) to the current size.
            // Without it the peak could come from start-up or an earlier phase.
            QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
            if (clear.open(QIODevice::WriteOnly))
                clear.write("5");
        }
        const qint64 drops0 = udpDrops(m_hosts.ns(QStringLiteral("app")));
        // Clears the swarm's counters, so the "stats" answer after the loop covers this phase.
        m_swarm->command(QStringLiteral("reset"));
        qint64 rssPeak = rss0;
        double worstCount = 0, worstInfo = 0;
        int unanswered = 0, infoFailed = 0;
        QStringList infoFailures; // their status (000: no answer)
        // -1 means not reached yet; the first time the target is met is kept, even if the count
        // falls later.
        qint64 allListedAt = -1, allOnlineAt = -1;
        Counts last;
        QList<std::pair<QProcess *, qint64>> probes;
        // Without an action this starts as true, so the empty function is never called.
        bool acted = !action;
        const qint64 start = clock.elapsed();
        while (clock.elapsed() < start + seconds * 1000LL) {
            const qint64 now = clock.elapsed();
            if (!acted && now - start >= actionAfterMs) {
                acted = true;
                action();
            }
            // info from the swarm host, answered on the instance's network and main threads.
            auto *curl = new QProcess;
            curl->start(QStringLiteral("ip"),
                        {"netns", "exec", m_hosts.ns(QStringLiteral("swarm")), "curl", "-s", "-o", "/dev/null", "-m",
                         "20", "-w", "%{http_code} %{time_total}", "http://10.80.0.1:53317/api/corvane/v2/info"});
            probes.append({curl, now});
            QElapsedTimer asked;
            asked.start();
            // The time covers the whole exchange, including the extra state commands when the
            // fallback is used.
            const std::optional<Counts> counts = askCounts(app);
            const double ms = asked.nsecsElapsed() / 1e6;
            if (!counts)
                ++unanswered;
            else {
                worstCount = std::max(worstCount, ms);
                // An unanswered round leaves the previous counts in place, so the final report
                // shows the last ones that were received.
                last = *counts;
                // Checked once per round, so the time is about 250 ms coarse, and coarser when
                // answers are slow.
                if (allListedAt < 0 && last.listed >= m_peers)
                    allListedAt = now - start;
                if (allOnlineAt < 0 && last.online >= m_peers)
                    allOnlineAt = now - start;
            }
            rssPeak = std::max(rssPeak, statusKb(pid, "VmRSS"));
            // Only the rest of the 250 ms is slept: a round of 60 ms sleeps 190 ms, and one of 400
            // ms goes straight on to the next.
            const qint64 spent = clock.elapsed() - now;
            if (spent < 250)
                QThread::msleep(250 - spent);
        }
        // Read before collecting the curl processes, whose wait could otherwise add work from
        // after the window.
        const double cpu = cpuSeconds(stat) - cpu0, mainCpu = cpuSeconds(mainStat) - main0;
        // The sampled peak also covers the case where VmHWM could not be read and came back as 0.
        const qint64 hwm = std::max(rssPeak, statusKb(pid, "VmHWM"));
        const qint64 rssEnd = statusKb(pid, "VmRSS");
        for (auto &[curl, at] : probes) {
            // curl gives up after 20 s, so 25 s leaves it time to end by itself and print its
            // result.
            curl->waitForFinished(25000);
            const QStringList out = QString::fromUtf8(curl->readAllStandardOutput()).split(' ');
            // The output is the status and the seconds taken: "200 0.034" counts as 34 ms. value()
            // gives an empty string for a missing part, so no output at all counts as a failure.
            if (out.value(0) != QLatin1String("200")) {
                ++infoFailed;
                infoFailures << out.value(0);
            } else
                worstInfo = std::max(worstInfo, out.value(1).toDouble() * 1000);
            delete curl;
        }
        const qint64 drops = udpDrops(m_hosts.ns(QStringLiteral("app"))) - drops0;
        const auto counters = parseCounters(m_swarm->command(QStringLiteral("stats")));
        // The first field of /proc/loadavg is the machine's one-minute average, which helps to
        // tell a slow instance from a busy machine.
        const double load = QString::fromLatin1([] {
                                QFile f(QStringLiteral("/proc/loadavg"));
                                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                            }())
                                .section(' ', 0, 0)
                                .toDouble();
        say(QStringLiteral("%1: %2 s, load %3").arg(phase).arg(seconds).arg(load, 0, 'f', 1));
        say(QStringLiteral("  cpu %1 s (main thread %2 s)").arg(cpu, 0, 'f', 2).arg(mainCpu, 0, 'f', 2));
        say(QStringLiteral("  memory %1 MB at start, peak %2 MB (+%3), %4 MB at end")
                .arg(rss0 / 1024.0, 0, 'f', 0)
                .arg(hwm / 1024.0, 0, 'f', 0)
                .arg((hwm - rss0) / 1024.0, 0, 'f', 0)
                .arg(rssEnd / 1024.0, 0, 'f', 0));
        // An unanswered question counts as its whole time-out (20 s).
        if (unanswered > 0)
            worstCount = std::max(worstCount, 20000.0);
        if (infoFailed > 0)
            worstInfo = std::max(worstInfo, 20000.0);
        say(QStringLiteral("  slowest answer: nearby counts %1 ms (%2 unanswered in 20 s), info %3 ms (%4 failed%5)")
                .arg(worstCount, 0, 'f', 0)
                .arg(unanswered)
                .arg(worstInfo, 0, 'f', 0)
                .arg(infoFailed)
                .arg(infoFailures.isEmpty() ? QString() : QStringLiteral(": ") + infoFailures.join(QLatin1Char(','))));
        say(QStringLiteral("  at the end: known %1, online %2, listed %3; all listed after %4, all online after %5")
                .arg(last.known)
                .arg(last.online)
                .arg(last.listed)
                .arg(allListedAt < 0 ? QStringLiteral("never") : QStringLiteral("%1 ms").arg(allListedAt))
                .arg(allOnlineAt < 0 ? QStringLiteral("never") : QStringLiteral("%1 ms").arg(allOnlineAt)));
        QStringList pairs;
        // QMap iterates in key order, so the counters print in the same order in each phase.
        for (auto it = counters.cbegin(); it != counters.cend(); ++it)
            pairs << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
        say(QStringLiteral("  datagrams dropped by the instance's host: %1; swarm: %2")
                .arg(drops)
                .arg(pairs.join(' ')));
        return {cpu, (hwm - rss0) / 1024.0, std::max(worstCount, worstInfo)};
    }

    // Gives text for the report: the number of entries in the history array, "0" if the file has
    // no such array, or a message if it cannot be opened.
    QString storedDevices(const QString &home)
    {
        QFile f(QDir(home).filePath(QStringLiteral("data/qinghedu/settings.json")));
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("no settings file");
        const QJsonObject values =
            QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("values")).toObject();
        return QString::number(values.value(QStringLiteral("cv_device_history")).toArray().size());
    }

private:
    // Declared before m_swarm and so destroyed after it: the swarm process runs inside one of
    // these hosts.
    TestHosts m_hosts{QStringLiteral("10.80.0")};
    std::unique_ptr<HostProcess> m_swarm;
    int m_peers;
    int m_seconds;
    QString m_instance;
};

// Allows 60 s for the start. On failure it prints the end of the instance's output, and the caller
// returns 1.
bool waitReady(HostProcess &app)
{
    if (app.waitFor(QStringLiteral("ready"), 60000).isEmpty()) {
        say(QStringLiteral("the instance did not start:\n") + app.tail(10));
        return false;
    }
    return true;
}

} // namespace

// The phases run in the order of the code, whatever order --phases gives. Exit status 1 means the
// set-up or an instance's start failed, 2 that a restart target was missed, and 0 neither.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(
        {{QStringLiteral("peers"), QStringLiteral("peers"), QStringLiteral("n"), QStringLiteral("200")},
         {QStringLiteral("seconds"), QStringLiteral("seconds per phase"), QStringLiteral("s"), QStringLiteral("30")},
         {QStringLiteral("flood"), QStringLiteral("announcements per second of the flood (0: none)"),
          QStringLiteral("n"), QStringLiteral("0")},
         {QStringLiteral("instance"), QStringLiteral("the instance program (default: qml_peer of this build)"),
          QStringLiteral("path"), QStringLiteral(KVR_QML_PEER)},
         {QStringLiteral("phases"), QStringLiteral("comma-separated phases"), QStringLiteral("list"),
          QStringLiteral("silent,learn,restart,burst")}});
    parser.process(app);
    if (const QString reason = TestHosts::unavailableReason(); !reason.isEmpty()) {
        say(reason);
        return 1;
    }
    const int peers = parser.value(QStringLiteral("peers")).toInt();
    const int seconds = parser.value(QStringLiteral("seconds")).toInt();
    const int flood = parser.value(QStringLiteral("flood")).toInt();
    QStringList phases = parser.value(QStringLiteral("phases")).split(',');
    // A rate above 0 is enough to run the flood, without naming it in --phases.
    if (flood > 0 && !phases.contains(QStringLiteral("flood")))
        phases << QStringLiteral("flood");

    // Declared before the instances, so on an early return they are destroyed while their hosts
    // still exist.
    Bench bench(peers, seconds, parser.value(QStringLiteral("instance")));
    if (!bench.setUp()) {
        say(QStringLiteral("could not build the test hosts"));
        return 1;
    }
    say(QStringLiteral("%1 peers, %2 s per phase").arg(peers).arg(seconds));
    QTemporaryDir homes;
    // Shared by learn, restart, burst and flood. If learn is left out, the directory starts out
    // empty and the later phases begin without stored devices.
    const QString learned = homes.filePath(QStringLiteral("learned"));

    if (phases.contains(QStringLiteral("silent"))) {
        // Has to come before the instance starts, or its first announcements would be answered. It
        // is switched off again below for the later phases.
        bench.swarm().command(QStringLiteral("silent on"));
        QElapsedTimer clock;
        clock.start();
        auto instance = bench.startApp(homes.filePath(QStringLiteral("silent")));
        if (!waitReady(*instance))
            return 1;
        bench.watch(QStringLiteral("start among silent peers"), *instance, clock, seconds);
        bench.swarm().command(QStringLiteral("silent off"));
    }
    if (phases.contains(QStringLiteral("learn"))) {
        QElapsedTimer clock;
        clock.start();
        auto instance = bench.startApp(learned);
        if (!waitReady(*instance))
            return 1;
        bench.watch(QStringLiteral("first start among answering peers"), *instance, clock, seconds);
        // The instance is told to quit and released before its settings file is read, so the count
        // reflects what it left behind.
        instance->command(QStringLiteral("quit"));
        instance.reset();
        say(QStringLiteral("  devices stored after quitting: %1").arg(bench.storedDevices(learned)));
    }
    // Set by restart or by the fallback below it, then reused by burst and flood, which measure an
    // instance that is already running.
    std::unique_ptr<HostProcess> running;
    int missed = 0;
    if (phases.contains(QStringLiteral("restart"))) {
        QElapsedTimer clock;
        clock.start();
        running = bench.startApp(learned);
        if (!waitReady(*running))
            return 1;
        const auto f = bench.watch(QStringLiteral("restart among answering peers"), *running, clock, seconds);
        // The targets hold for 200 peers and the first 30 s.
        const auto mark = [&](bool met) {
            missed += met ? 0 : 1;
            return met ? QStringLiteral("ok") : QStringLiteral("MISSED");
        };
        say(QStringLiteral("  %1 cpu under 5 s").arg(mark(f.cpu < 5)));
        say(QStringLiteral("  %1 memory under +100 MB").arg(mark(f.growthMb < 100)));
        // One unanswered question sets worstMs to at least 20000, so it misses this target by
        // itself.
        say(QStringLiteral("  %1 every answer within 1 s").arg(mark(f.worstMs < 1000)));
    }
    if (!running && (phases.contains(QStringLiteral("burst")) || phases.contains(QStringLiteral("flood")))) {
        running = bench.startApp(learned);
        if (!waitReady(*running))
            return 1;
        // Lets the start-up work pass before watch reads its first CPU and memory values.
        QThread::sleep(5);
    }
    if (phases.contains(QStringLiteral("burst"))) {
        QElapsedTimer clock;
        clock.start();
        // The announcement goes out 1 s into the window, after a few quiet rounds.
        bench.watch(
            QStringLiteral("burst: every peer announces"), *running, clock, seconds,
            [&] { bench.swarm().command(QStringLiteral("announce")); }, 1000);
    }
    if (phases.contains(QStringLiteral("flood"))) {
        // The flood is shorter than the default window: with 30 s it starts after 1 s, is sized
        // for 10 s, and the rest shows how the instance settles.
        const int floodSeconds = 10;
        QElapsedTimer clock;
        clock.start();
        bench.watch(
            QStringLiteral("flood: %1 new fake devices per second for %2 s, from 10.80.0.250 naming port 9999")
                .arg(flood)
                .arg(floodSeconds),
            *running, clock, seconds,
            [&] {
                bench.swarm().command(
                    QStringLiteral("flood %1 %2 10.80.0.250 9999").arg(flood * floodSeconds).arg(flood));
            },
            1000);
        QElapsedTimer after;
        after.start();
        // A second watch with fresh starting values: its memory at the start includes what the
        // flood left, and its CPU shows whether work goes on afterwards.
        bench.watch(QStringLiteral("after the flood"), *running, after, seconds);
    }
    if (running) {
        running->command(QStringLiteral("quit"));
        running.reset();
    }
    return missed > 0 ? 2 : 0;
}
