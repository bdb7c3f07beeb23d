// A copied text from one instance's clipboard to the other's: two whole
// instances of the application (qml_peer) on two test hosts, each on its own
// X display (xvfb-run), with clipboard sync agreed through the device row and
// the other side's permission dialog and switched on on both. Each round
// copies a new text on A and takes the time from A's clipboard change to the
// change of B's clipboard (both seen by each instance's own clipboard
// listener, stamped with the one system clock of this machine). The
// reference, from the same rounds, is A seeing its own change: what the X
// server alone takes.
//
// As root:
//   unshare --net --mount --propagation private sh -c 'ip link set lo up && exec bench_clipboard_sync'
// Options: --count N (default 50), --warmup N (default 3), --gap-ms N (default 100).

#include "bench/support/bench_output.h"
#include "support/host_process.h"
#include "support/test_hosts.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace kvr::bench;
using kvr::test::HostProcess;
using kvr::test::TestHosts;

namespace {

constexpr double kTargetMs = 50;

qint64 micros(const QString &answer)
{
    return answer.startsWith(QLatin1String("ok ")) ? answer.mid(3).toLongLong() : 0;
}

bool ok(HostProcess &peer, const QString &line, int ms = 20000)
{
    const QString answer = peer.command(line, ms);
    if (!answer.startsWith(QLatin1String("ok")))
        say(QStringLiteral("FAILED %1 -> %2\n%3").arg(line, answer, peer.tail(6)));
    return answer.startsWith(QLatin1String("ok"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("count"), QStringLiteral("texts measured"), QStringLiteral("n"), QStringLiteral("50")},
        {QStringLiteral("warmup"), QStringLiteral("texts copied first, not counted"), QStringLiteral("n"),
         QStringLiteral("3")},
        {QStringLiteral("gap-ms"), QStringLiteral("pause between two texts"), QStringLiteral("ms"),
         QStringLiteral("100")},
    });
    parser.process(app);
    const int count = std::max(1, parser.value(QStringLiteral("count")).toInt());
    const int warmup = std::max(0, parser.value(QStringLiteral("warmup")).toInt());
    const int gapMs = std::max(0, parser.value(QStringLiteral("gap-ms")).toInt());

    if (const QString reason = TestHosts::unavailableReason(); !reason.isEmpty()) {
        say(QStringLiteral("FAILED ") + reason);
        return 1;
    }
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty()) {
        say(QStringLiteral("FAILED xvfb-run is not installed"));
        return 1;
    }
    TestHosts hosts(QStringLiteral("10.83.0"));
    if (!hosts.create({QStringLiteral("a"), QStringLiteral("b")})) {
        say(QStringLiteral("FAILED the test hosts could not be made"));
        return 1;
    }
    QTemporaryDir homes(QDir::tempPath() + QStringLiteral("/kvr-clipboard-homes-XXXXXX"));
    auto start = [&](const QString &host, const QString &alias) {
        return std::make_unique<HostProcess>(
            hosts.ns(host), QStringLiteral("env"),
            QStringList{QStringLiteral("QT_QPA_PLATFORM=xcb"), xvfbRun, QStringLiteral("-a"), QStringLiteral("-s"),
                        QStringLiteral("-screen 0 1280x1024x24"), QStringLiteral(KVR_QML_PEER),
                        QStringLiteral("--home"), homes.filePath(host), QStringLiteral("--alias"), alias});
    };
    // One after the other, so that each xvfb-run takes a display of its own.
    auto a = start(QStringLiteral("a"), QStringLiteral("BenchA"));
    if (a->waitFor(QStringLiteral("ready"), 60000).isEmpty()) {
        say(QStringLiteral("FAILED A did not start\n") + a->tail());
        return 1;
    }
    auto b = start(QStringLiteral("b"), QStringLiteral("BenchB"));
    if (b->waitFor(QStringLiteral("ready"), 60000).isEmpty()) {
        say(QStringLiteral("FAILED B did not start\n") + b->tail());
        return 1;
    }
    if (!ok(*a, QStringLiteral("waitdevice BenchB 20000"), 25000) ||
        !ok(*b, QStringLiteral("waitdevice BenchA 20000"), 25000) || !ok(*a, QStringLiteral("wait deviceRow_BenchB")) ||
        !ok(*a, QStringLiteral("rightclick deviceRow_BenchB")) ||
        !ok(*a, QStringLiteral("click deviceRowMenu_requestClipboardSync")) ||
        !ok(*b, QStringLiteral("wait permissionAlertText 20000")) ||
        !ok(*b, QStringLiteral("click permissionAlertAllow")) ||
        !ok(*a, QStringLiteral("wait deviceRowClipboardSync 20000")) || !ok(*a, QStringLiteral("clipboard-sync on")) ||
        !ok(*b, QStringLiteral("clipboard-sync on")))
        return 1;
    say(QStringLiteral("A %1 -> B %2, %3 texts after %4 not counted, %5 ms apart")
            .arg(hosts.ip(QStringLiteral("a")), hosts.ip(QStringLiteral("b")))
            .arg(count)
            .arg(warmup)
            .arg(gapMs));

    QList<double> sync;
    QList<double> local;
    for (int n = 0; n < warmup + count; ++n) {
        const QString text = QStringLiteral("bench clipboard text %1 同步").arg(n);
        const qint64 setAt = micros(a->command(QStringLiteral("clipboard-set ") + text));
        const qint64 seenOnA = micros(a->command(QStringLiteral("clipboard-wait ") + text + QStringLiteral(" 5000")));
        const qint64 seenOnB =
            micros(b->command(QStringLiteral("clipboard-wait ") + text + QStringLiteral(" 5000"), 8000));
        if (!setAt || !seenOnA || !seenOnB) {
            say(QStringLiteral("FAILED text %1 did not arrive\nA:\n%2\nB:\n%3").arg(n).arg(a->tail(), b->tail()));
            return 1;
        }
        const double ms = double(seenOnB - seenOnA) / 1000;
        const double own = double(seenOnA - setAt) / 1000;
        if (n >= warmup) {
            sync << ms;
            local << own;
        }
        say(QStringLiteral("text %1: A's change -> B's change %2 ms (A set -> A's change %3 ms)%4")
                .arg(n)
                .arg(ms, 0, 'f', 2)
                .arg(own, 0, 'f', 2)
                .arg(n < warmup ? QStringLiteral(" warm-up") : QString()));
        QThread::msleep(gapMs);
    }
    const double median = percentile(sync, 0.5);
    say(QString());
    say(QStringLiteral("Summary"));
    say(QStringLiteral("  info    reference, A set -> A's own change (the X server): median %1 ms, p90 %2 ms")
            .arg(percentile(local, 0.5), 0, 'f', 2)
            .arg(percentile(local, 0.9), 0, 'f', 2));
    say(QStringLiteral("  %1 A's change -> B's clipboard: median %2 ms, p90 %3 ms, max %4 ms over %5 texts (target "
                       "median < %6 ms)")
            .arg(verdict(median < kTargetMs))
            .arg(median, 0, 'f', 2)
            .arg(percentile(sync, 0.9), 0, 'f', 2)
            .arg(percentile(sync, 1.0), 0, 'f', 2)
            .arg(sync.size())
            .arg(kTargetMs));
    return median < kTargetMs ? 0 : 2;
}
