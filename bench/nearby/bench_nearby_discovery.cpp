// Discovery latency on two test hosts (network namespaces joined by a veth
// pair): the time from starting a second instance to its entry in the first
// instance's nearby list, over several rounds. Needs root; run it inside
// `unshare -n sh -c 'ip link set lo up; ./bench_nearby_discovery'`.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

// Builds two network namespaces, keeps one peer running in the first and, in each round, starts a
// fresh peer in the second and times how long the first takes to print a DEVICE line for it. The
// helper runs one ip command to its end and reports its exit status, so main can chain the set-up
// steps and stop at the first failure. The peers are driven through their standard input and
// output, and the namespaces are deleted only after the peers were told to end.
static bool ip(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    p.waitForFinished(10000);
    return p.exitCode() == 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (geteuid() != 0) {
        std::printf("needs root (network namespaces)\n");
        return 1;
    }
    const QString a = QStringLiteral("kvrbench%1a").arg(getpid());
    const QString b = QStringLiteral("kvrbench%1b").arg(getpid());
    // Linux limits interface names to 15 characters, hence the short prefixes before the process
    // id.
    const QString va = QStringLiteral("bva%1").arg(getpid()), vb = QStringLiteral("bvb%1").arg(getpid());
    // Each end gets its address after the move, because moving an interface to another namespace
    // drops its addresses.
    bool ok = ip({"netns", "add", a}) && ip({"netns", "add", b}) &&
        ip({"link", "add", va, "type", "veth", "peer", "name", vb}) && ip({"link", "set", va, "netns", a}) &&
        ip({"link", "set", vb, "netns", b}) && ip({"-n", a, "addr", "add", "10.79.0.1/24", "dev", va}) &&
        ip({"-n", b, "addr", "add", "10.79.0.2/24", "dev", vb}) && ip({"-n", a, "link", "set", va, "up"}) &&
        ip({"-n", b, "link", "set", vb, "up"}) && ip({"-n", a, "link", "set", "lo", "up"}) &&
        ip({"-n", b, "link", "set", "lo", "up"});
    if (!ok) {
        std::printf("could not build the test hosts\n");
        return 1;
    }
    QTemporaryDir homes;
    QProcess first;
    first.start(QStringLiteral("ip"),
                {"netns", "exec", a, KVR_NEARBY_PEER, "--home", homes.filePath("a"), "--alias", "First"});
    // Lines that do not match are consumed too. The 5 ms wait keeps the deadline checked while the
    // peer is silent.
    auto waitLine = [](QProcess &p, const QString &prefix, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            while (p.canReadLine()) {
                const QString line = QString::fromUtf8(p.readLine());
                if (line.startsWith(prefix))
                    return true;
            }
            p.waitForReadyRead(5);
        }
        return false;
    };
    waitLine(first, QStringLiteral("READY"), 10000);

    QList<double> latencies;
    for (int round = 0; round < 7; ++round) {
        // A new alias per round keeps an entry left from an earlier round from matching.
        const QString alias = QStringLiteral("Second%1").arg(round);
        const QString home = homes.filePath(QStringLiteral("b%1").arg(round));
        // A second instance starts with its settings and TLS identity in
        // place; make them first, outside the timing.
        QProcess seed;
        seed.start(QStringLiteral("ip"), {"netns", "exec", b, KVR_NEARBY_PEER, "--home", home, "--call-show"});
        seed.waitForFinished(10000);
        QElapsedTimer timer;
        timer.start();
        QProcess second;
        second.start(QStringLiteral("ip"), {"netns", "exec", b, KVR_NEARBY_PEER, "--home", home, "--alias", alias});
        // A round without an entry within 5 s adds no value, so the printed count can be below 7.
        if (waitLine(first, QStringLiteral("DEVICE ") + alias, 5000))
            latencies << timer.nsecsElapsed() / 1e6;
        second.write("quit\n");
        second.closeWriteChannel();
        second.waitForFinished(3000);
    }
    first.closeWriteChannel();
    first.waitForFinished(3000);
    ip({"netns", "del", a});
    ip({"netns", "del", b});
    std::sort(latencies.begin(), latencies.end());
    QStringList all;
    for (double l : latencies)
        all << QString::number(l, 'f', 1);
    // With 7 sorted values the median is index 3; with none it prints -1.0.
    std::printf(
        "discovery latency (start of second instance -> entry in first one's list), %lld rounds: median %.1f ms [%s]\n",
        static_cast<long long>(latencies.size()), latencies.isEmpty() ? -1.0 : latencies[latencies.size() / 2],
        all.join(QStringLiteral(", ")).toUtf8().constData());
    return 0;
}
