// Ten parallel uploads and ten parallel downloads of large files between the
// cloud transfer workers and the fake object store (its own process), against
// curl doing the same transfers in the same run; and the resident memory of
// this process meanwhile, against its idle figure. Run it from the build
// folder inside `unshare -n sh -c 'ip link set lo up; bench/cloud/bench_cloud_transfer [MiB] [files]'`.

#include "support/await_future.h"
#include "support/cloud_fixture.h"

#include "cloud/transfer/im_file_msg_provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace kvr;

namespace {

// Takes the number from the VmRSS line: "VmRSS:   51200 kB" gives 51200. The blanks are trimmed
// before the split, as otherwise the first field would be empty. Returns 0 if the file cannot be
// opened or has no such line.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// The store's process: one command, one answer line.
struct Store {
    QProcess process;
    // Sends one line and returns the rest of the first answer line that starts with the prefix;
    // other lines are read and dropped. An empty result stands for no answer within ten seconds,
    // or for an answer with nothing after the prefix.
    QString ask(const QString &line, const QString &prefix)
    {
        process.write(line.toUtf8() + '\n');
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            // Lines already buffered are used up before waiting, because waitForReadyRead reports
            // only new data. A half-received line stays in the buffer until its end arrives.
            while (process.canReadLine()) {
                const QString answer = QString::fromUtf8(process.readLine()).trimmed();
                if (answer.startsWith(prefix))
                    return answer.mid(prefix.size()).trimmed();
            }
            process.waitForReadyRead(100);
        }
        return {};
    }
};

// Starts every curl before waiting for the first, so they run in parallel, and returns the seconds
// until the last has ended. The start of the processes is included.
double runCurls(const QList<QStringList> &commands)
{
    QElapsedTimer t;
    t.start();
    QList<QProcess *> running;
    for (const QStringList &args : commands) {
        auto *p = new QProcess;
        p->start(QStringLiteral("curl"), args);
        running << p;
    }
    // The order of waiting does not matter: curls ending after 3, 1 and 2 s still give about 3 s.
    for (QProcess *p : running) {
        p->waitForFinished(-1);
        delete p;
    }
    return t.elapsed() / 1000.0;
}

// Runs the event loop until every file is done, sampling the resident memory.
double runTransfers(ImFileMsgProvider &files, const QStringList &ids, qint64 &peakKiB)
{
    QElapsedTimer t;
    t.start();
    QTimer sample;
    // The timer fires only while events are processed in the loop below. The peak can only rise,
    // and a spike shorter than the 100 ms between samples may be missed.
    QObject::connect(&sample, &QTimer::timeout, [&peakKiB] { peakKiB = std::max(peakKiB, residentKiB()); });
    sample.start(100);
    for (;;) {
        bool done = true;
        for (const QString &id : ids) {
            const auto row = files.getFileMsg(id);
            // A missing row, an unset state and a null state all count as 0, which is neither done
            // (2) nor failed (3), so the loop keeps waiting.
            const int state = row ? row->fileHandleState.value_or(std::nullopt).value_or(0) : 0;
            // The first failure ends the run with -1 without waiting for the other files; main
            // tests for the negative time.
            if (state == 3) {
                std::fprintf(stderr, "transfer %s failed: %s\n", qPrintable(id), qPrintable(*row->fileHandleMsg));
                return -1;
            }
            done = done && state == 2;
        }
        if (done)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return t.elapsed() / 1000.0;
}

} // namespace

// curl goes first, then the workers, each uploading before it downloads. The limits in the printed
// lines do not affect the exit code: it is 0 once both worker runs are through, and 1 if the
// preparation or a transfer fails.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    const int count = argc > 2 ? QByteArray(argv[2]).toInt() : 10;
    // Calculated in 64 bits, so files over 2 GiB do not overflow: 200 MiB is 209,715,200 bytes.
    const qint64 size = mib * 1024 * 1024;
    Logger::setRootLevel(LogLevel::Warning);

    // Declared before the store, so it is destroyed after it: the store's home lies in this
    // folder.
    QTemporaryDir dir;
    Store store;
    // The store's error output goes straight to the terminal, and only its standard output is
    // searched for answers.
    store.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The path is relative to this executable's folder, two levels below the build folder.
    store.process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../../tests/cloud/cloud_msg_peer"),
                        {QStringLiteral("--serve"), QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("--home"), dir.filePath(QStringLiteral("store"))});
    // The empty request sends a bare newline and waits for the line starting with CLOUD, so
    // nothing is presigned before the store has answered.
    if (!store.process.waitForStarted() || store.ask({}, QStringLiteral("CLOUD")).isEmpty()) {
        std::fprintf(stderr, "the store did not start (build cloud_msg_peer)\n");
        return 1;
    }

    QStringList sources;
    for (int i = 0; i < count; ++i) {
        QFile f(dir.filePath(QStringLiteral("src-%1.bin").arg(i)));
        // The file gets its full size without any data being written, and reads back as zeros.
        if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
            return 1;
        sources << f.fileName();
    }
    const double totalMiB = double(mib) * count;

    // curl: the same uploads and downloads.
    QList<QStringList> puts;
    QList<QStringList> gets;
    for (int i = 0; i < count; ++i) {
        const QString object = QStringLiteral("curl/%1").arg(i);
        // The semicolon in "content-type;" is curl's way of sending a header with an empty value.
        // Each URL is presigned for one method and one object, so uploads and downloads need their
        // own.
        puts << QStringList{"-s",
                            "-f",
                            "-o",
                            "/dev/null",
                            "-T",
                            sources.at(i),
                            "-H",
                            "content-type;",
                            store.ask("presign PUT " + object, "URL")};
    }
    // Must be finished before the downloads start, since they fetch these same objects.
    const double curlUp = runCurls(puts);
    for (int i = 0; i < count; ++i)
        gets << QStringList{"-s", "-f", "-o", dir.filePath(QStringLiteral("curl-%1.bin").arg(i)),
                            store.ask("presign GET curl/" + QString::number(i), "URL")};
    const double curlDown = runCurls(gets);

    // The transfer workers.
    test::CloudFixture f;
    auto &files = f.c().read(imFileMsgProvider);
    files.setAutoDownloadLimit([] { return qint64(0); });
    // Handles events left over from setting up, so that their memory counts as idle and not as
    // part of the transfers.
    QCoreApplication::processEvents();
    const qint64 idle = residentKiB();
    // Starting from the idle figure keeps the printed growth from going negative.
    qint64 peak = idle;
    QStringList ups;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("bench-up-%1").arg(i);
        MsgFileData file{id,
                         QStringLiteral("bench-msg"),
                         QFileInfo(sources.at(i)).fileName(),
                         400,
                         size,
                         true,
                         10,
                         true,
                         {},
                         {},
                         sources.at(i)};
        // The file is registered under its id first; the upload task added next refers to that id
        // and brings the presigned URL.
        test::await(files.addPreUploadFileMsg(file));
        test::await(files.addUploadFileMsgTask(id, store.ask("presign PUT app/" + QString::number(i), "URL")));
        ups << id;
    }
    // The downloads below fetch the app/ objects that this run stores, so it has to end first.
    const double appUp = runTransfers(files, ups, peak);
    QStringList downs;
    const QString inbox = dir.filePath(QStringLiteral("inbox"));
    QDir().mkpath(inbox);
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("bench-down-%1").arg(i);
        MsgFileData file{id,
                         QStringLiteral("bench-msg"),
                         QStringLiteral("down-%1.bin").arg(i),
                         400,
                         size,
                         true,
                         10,
                         false,
                         store.ask("presign GET app/" + QString::number(i), "URL"),
                         {},
                         QDir(inbox).filePath(QStringLiteral("down-%1.bin").arg(i))};
        test::await(files.addDownloadFileMsg(file, true));
        downs << id;
    }
    const double appDown = runTransfers(files, downs, peak);
    store.process.write("quit\n");
    store.process.waitForFinished(5000);
    // Checked before printing, because a negative time would turn the rates and ratios into
    // nonsense.
    if (appUp < 0 || appDown < 0)
        return 1;

    std::printf("%d × %lld MiB\n", count, mib);
    // Both move the same amount, so the ratio of speeds is the inverse ratio of times: for 2000
    // MiB, curl in 4 s and the workers in 5 s give 500 and 400 MiB/s, ratio 0.80.
    std::printf("upload:   workers %.0f MiB/s, curl %.0f MiB/s, ratio %.2f (at least 0.5)\n", totalMiB / appUp,
                totalMiB / curlUp, curlUp / appUp);
    std::printf("download: workers %.0f MiB/s, curl %.0f MiB/s, ratio %.2f (at least 0.5)\n", totalMiB / appDown,
                totalMiB / curlDown, curlDown / appDown);
    // Each figure is rounded down on its own, so the growth can differ by one from the difference
    // of the two printed values.
    std::printf("resident: idle %lld MiB, peak %lld MiB, +%lld MiB (at most +60)\n", idle / 1024, peak / 1024,
                (peak - idle) / 1024);
    return 0;
}
