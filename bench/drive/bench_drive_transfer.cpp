// A 1 GiB upload and download through the drive connection against a local
// Apache WebDAV server (Basic authentication), measured from the first byte to
// the last, next to curl on the same server and the same files, with the
// resident memory at idle and at its peak during each transfer.
//
//   unshare --net sh -c 'ip link set lo up && exec build/bench/drive/bench_drive_transfer [MiB]'

#include "support/apache_dav.h"
#include "support/await_future.h"

#include "drive/webdav/webdav_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace kvr;
using kvr::test::ApacheDav;

namespace {

// Returns the number after a label of /proc/self/status, or -1 if the label is not there. The
// label must include its colon: "VmRSS:" on a line "VmRSS:   51200 kB" leaves "51200 kB" after
// trimming, and so 51200.
qint64 statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(strlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts a new peak of the resident set.
void resetPeak()
{
    // Writing 5 here makes Linux set VmHWM back to the current resident size. Without it the
    // download's peak would still include the upload's.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// For example, 1073741824 bytes in 2000000000 ns are 1024 MiB in 2 s, so 512. An interval of zero
// or less gives 0 instead of a division by zero.
double mibPerSecond(qint64 bytes, qint64 ns) { return ns > 0 ? (double(bytes) / (1 << 20)) / (double(ns) / 1e9) : 0; }

// curl's own figure for the same transfer: bytes over the time from its first
// byte to its last.
double curlRate(const QStringList &args, bool upload)
{
    QProcess curl;
    // The extra output is three numbers: bytes, start and end. An upload counts from the moment
    // curl is ready to send, a download from the first byte received, so connecting is left out of
    // both.
    curl.start(QStringLiteral("curl"),
               QStringList{"-s", "-S", "-o", "/dev/null", "-w",
                           upload ? "%{size_upload} %{time_pretransfer} %{time_total}"
                                  : "%{size_download} %{time_starttransfer} %{time_total}"} +
                   args);
    curl.waitForFinished(-1);
    const QList<QByteArray> f = curl.readAllStandardOutput().split(' ');
    // Fewer than three fields means curl gave no figures, for instance because it could not be
    // started; the rate is then 0 and the ratio is printed as 0 too.
    if (f.size() < 3)
        return 0;
    const double bytes = f[0].toDouble();
    const double seconds = f[2].toDouble() - f[1].toDouble();
    return seconds > 0 ? bytes / (1 << 20) / seconds : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    // 1024 MiB shifted by 20 bits is 1073741824 bytes.
    const qint64 size = mib << 20;

    ApacheDav dav;
    if (!dav.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(dav.error()));
        return 1;
    }
    QTemporaryDir work(QStringLiteral("/tmp/kvr-drive-bench-XXXXXX"));
    const QString source = work.filePath(QStringLiteral("source.bin"));
    {
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 131 + 7);
        for (qint64 i = 0; i < mib; ++i)
            f.write(block);
    }
    const QString url = dav.url(QStringLiteral("basic"));
    const QString auth = ApacheDav::user() + ':' + ApacheDav::password();

    WebDavClient client(QStringLiteral("bench"), url, ApacheDav::user(), ApacheDav::password());
    if (test::await(client.isOnline()).code != 0)
        return 1;
    DavConnection &connection = client.getClient();
    // The baseline for both peaks, read once the client is online and before anything is
    // transferred.
    const qint64 idleKb = statusKb("VmRSS:");

    // upload
    resetPeak();
    QElapsedTimer clock;
    qint64 firstNs = -1, lastNs = 0;
    clock.start();
    test::await(connection.upload(
                    source, QStringLiteral("/up.bin"),
                    [&](qint64 done, qint64) {
                        // A report of zero bytes does not start the clock; the rate runs from the
                        // first report of progress to the last.
                        if (firstNs < 0 && done > 0)
                            firstNs = clock.nsecsElapsed();
                        lastNs = clock.nsecsElapsed();
                    },
                    std::make_shared<DavCancelToken>()),
                600000);
    const double upRate = mibPerSecond(size, lastNs - firstNs);
    const qint64 upPeakKb = statusKb("VmHWM:");

    // download, written to disk as the transfer worker does
    const QString target = work.filePath(QStringLiteral("down.bin"));
    const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    resetPeak();
    // Must be cleared, or the upload's value would keep the first downloaded block from being
    // stamped.
    firstNs = -1;
    clock.restart();
    qint64 received = 0;
    test::await(connection.download(
                    QStringLiteral("/up.bin"),
                    [&](const QByteArray &bytes) {
                        if (firstNs < 0)
                            firstNs = clock.nsecsElapsed();
                        received += bytes.size();
                        // A short or failed write returns false to the connection, so a block
                        // counts as accepted only if all of it reached the file.
                        return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
                    },
                    [&](qint64, qint64) { lastNs = clock.nsecsElapsed(); }, std::make_shared<DavCancelToken>()),
                600000);
    ::close(fd);
    const double downRate = mibPerSecond(received, lastNs - firstNs);
    const qint64 downPeakKb = statusKb("VmHWM:");

    // curl uploads under a name of its own, so up.bin stays as the drive left it and both
    // downloads read the same file.
    const double curlUp = curlRate({"-u", auth, "-T", source, url + "curl-up.bin"}, true);
    const double curlDown = curlRate({"-u", auth, url + "up.bin"}, false);

    std::printf("drive transfer of %lld MiB against local Apache (Basic)\n", mib);
    std::printf("  upload:   %8.1f MiB/s   curl %8.1f MiB/s   ratio %.2f   peak RSS +%lld KiB over idle (%lld KiB)\n",
                upRate, curlUp, curlUp > 0 ? upRate / curlUp : 0, upPeakKb - idleKb, idleKb);
    std::printf("  download: %8.1f MiB/s   curl %8.1f MiB/s   ratio %.2f   peak RSS +%lld KiB over idle\n", downRate,
                curlDown, curlDown > 0 ? downRate / curlDown : 0, downPeakKb - idleKb);
    std::printf("  received %lld of %lld bytes\n", received, size);
    // Only the byte count decides the exit code; the speeds are reported, not judged.
    return received == size ? 0 : 1;
}
