// A text from one instance to the other on two test hosts: from the chat
// input's send call on A (LocalChat.send) to the moment B's timeline holds
// it. Both instances (chat_peer: the real root view, offscreen, with the LAN
// server and discovery running) stamp their events with CLOCK_MONOTONIC,
// which every process of the machine shares (the hosts are network
// namespaces, not time namespaces), so B's stamp minus A's stamp is the
// latency itself; the pipes to this driver only carry the stamps and add
// nothing to the figure. As a check of the clocks, A's own "delivered" stamp
// (its request answered, which B does only once the text is in its timeline)
// must never come before B's "seen" stamp.
//
// The texts go one at a time: the next one only after the previous one was
// seen on B and delivered on A, with a short pause between.
//
// Needs root; run it inside `unshare --net`:
//   unshare --net --mount --propagation private sh -c 'ip link set lo up && exec bench_chat_text'
// Options: --count N (default 200), --warmup N (default 5), --gap-ms N (default 20).

#include "bench/support/bench_output.h"
#include "support/host_process.h"
#include "support/test_hosts.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

using namespace kvr::bench;
using kvr::test::HostProcess;
using kvr::test::TestHosts;

namespace {

constexpr double kTargetMs = 30;
constexpr int kPort = 53317;

// The time stamp (last word) of an answer line, or -1.
qint64 stampOf(const QString &line)
{
    bool ok = false;
    const qint64 v = line.section(QLatin1Char(' '), -1).toLongLong(&ok);
    return ok ? v : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("count"), QStringLiteral("texts measured"), QStringLiteral("n"), QStringLiteral("200")},
        {QStringLiteral("warmup"), QStringLiteral("texts sent first, not counted"), QStringLiteral("n"),
         QStringLiteral("5")},
        {QStringLiteral("gap-ms"), QStringLiteral("pause between two texts"), QStringLiteral("ms"),
         QStringLiteral("20")},
    });
    parser.process(app);
    const int count = std::max(1, parser.value(QStringLiteral("count")).toInt());
    const int warmup = std::max(0, parser.value(QStringLiteral("warmup")).toInt());
    const int gapMs = std::max(0, parser.value(QStringLiteral("gap-ms")).toInt());

    if (const QString reason = TestHosts::unavailableReason(); !reason.isEmpty()) {
        say(QStringLiteral("FAILED ") + reason);
        return 1;
    }
    TestHosts hosts(QStringLiteral("10.79.0"));
    if (!hosts.create({QStringLiteral("a"), QStringLiteral("b")})) {
        say(QStringLiteral("FAILED the test hosts could not be made"));
        return 1;
    }
    QTemporaryDir homes(QDir::tempPath() + QStringLiteral("/kvr-chat-homes-XXXXXX"));
    const QString peerProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/chat_peer");
    auto start = [&](const QString &host, const QString &alias) {
        return std::make_unique<HostProcess>(hosts.ns(host), peerProgram,
                                             QStringList{QStringLiteral("--home"), homes.filePath(host),
                                                         QStringLiteral("--alias"), alias, QStringLiteral("--port"),
                                                         QString::number(kPort)});
    };
    auto a = start(QStringLiteral("a"), QStringLiteral("BenchA"));
    auto b = start(QStringLiteral("b"), QStringLiteral("BenchB"));
    const QString readyA = a->waitFor(QStringLiteral("ready"), 60000);
    const QString readyB = b->waitFor(QStringLiteral("ready"), 60000);
    if (readyA.isEmpty() || readyB.isEmpty()) {
        say(QStringLiteral("FAILED the instances did not start\nA:\n%1\nB:\n%2").arg(a->tail(), b->tail()));
        return 1;
    }
    // "ready <port> <did> <https> <fingerprint>"
    auto peerLine = [&](const QString &host, const QString &ready, const QString &alias) {
        const QStringList w = ready.split(QLatin1Char(' '));
        return QStringLiteral("peer %1 %2 %3 %4 %5 %6")
            .arg(hosts.ip(host), w.value(1), w.value(2), w.value(3), w.value(4), alias);
    };
    if (a->command(peerLine(QStringLiteral("b"), readyB, QStringLiteral("BenchB"))) != QLatin1String("ok") ||
        b->command(peerLine(QStringLiteral("a"), readyA, QStringLiteral("BenchA"))) != QLatin1String("ok")) {
        say(QStringLiteral("FAILED the instances did not take their peer"));
        return 1;
    }
    say(QStringLiteral("A %1 -> B %2 (%3), %4 texts after %5 not counted, %6 ms apart")
            .arg(hosts.ip(QStringLiteral("a")), hosts.ip(QStringLiteral("b")),
                 readyB.split(QLatin1Char(' ')).value(3) == QLatin1String("1") ? QStringLiteral("HTTPS")
                                                                               : QStringLiteral("HTTP"))
            .arg(count)
            .arg(warmup)
            .arg(gapMs));
    QThread::msleep(1000); // let start-up work (discovery, history) settle

    QList<double> latencies, roundTrips;
    QStringList warm;
    int clockViolations = 0;
    for (int n = 0; n < warmup + count; ++n) {
        const QString answer = a->command(QStringLiteral("send %1").arg(n));
        const qint64 sentAt = stampOf(answer);
        if (!answer.startsWith(QLatin1String("ok")) || sentAt < 0) {
            say(QStringLiteral("FAILED text %1 was not sent: %2").arg(n).arg(answer));
            return 1;
        }
        const qint64 seenAt = stampOf(b->waitFor(QStringLiteral("seen %1 ").arg(n), 10000));
        const qint64 deliveredAt = stampOf(a->waitFor(QStringLiteral("delivered %1 ").arg(n), 10000));
        if (seenAt < 0 || deliveredAt < 0) {
            say(QStringLiteral("FAILED text %1: seen on B %2, delivered on A %3\nA:\n%4\nB:\n%5")
                    .arg(n)
                    .arg(seenAt >= 0 ? QStringLiteral("yes") : QStringLiteral("no"),
                         deliveredAt >= 0 ? QStringLiteral("yes") : QStringLiteral("no"), a->tail(), b->tail()));
            return 1;
        }
        clockViolations += deliveredAt < seenAt;
        const double ms = double(seenAt - sentAt) / 1e6;
        const double roundTrip = double(deliveredAt - sentAt) / 1e6;
        if (n < warmup) {
            warm << QStringLiteral("%1 ms").arg(ms, 0, 'f', 2);
        } else {
            latencies << ms;
            roundTrips << roundTrip;
        }
        if (gapMs > 0)
            QThread::msleep(gapMs);
    }

    const double median = percentile(latencies, 0.5);
    const double p90 = percentile(latencies, 0.9);
    const double max = percentile(latencies, 1.0);
    say(QString());
    say(QStringLiteral("Summary"));
    say(QStringLiteral("  info    warm-up texts (first connection included): %1").arg(warm.join(QStringLiteral(", "))));
    say(QStringLiteral("  info    send call on A to status 1 on A (A's clock only): median %1 ms, p90 %2 ms, max %3 ms")
            .arg(percentile(roundTrips, 0.5), 0, 'f', 2)
            .arg(percentile(roundTrips, 0.9), 0, 'f', 2)
            .arg(percentile(roundTrips, 1.0), 0, 'f', 2));
    say(QStringLiteral("  info    min %1 ms; clock check (B seen before A delivered): %2 of %3 out of order")
            .arg(percentile(latencies, 0.0), 0, 'f', 2)
            .arg(clockViolations)
            .arg(warmup + count));
    const bool ok = median < kTargetMs && clockViolations == 0;
    say(QStringLiteral(
            "  %1 text A -> B's timeline: median %2 ms, p90 %3 ms, max %4 ms over %5 texts (target median < %6 ms)")
            .arg(verdict(ok))
            .arg(median, 0, 'f', 2)
            .arg(p90, 0, 'f', 2)
            .arg(max, 0, 'f', 2)
            .arg(count)
            .arg(kTargetMs, 0, 'f', 0));
    a.reset();
    b.reset();
    return ok ? 0 : 2;
}
