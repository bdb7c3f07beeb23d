// Listing a drive folder of 10,000 files through the browse state against a
// local Apache WebDAV server: from the call to the published listing (what the
// folder listing shows first), with the records of earlier transfers looked up,
// and on to the rows of the drive page's folder model.
//
//   unshare --net sh -c 'ip link set lo up && exec build/bench/drive/bench_drive_listing [entries]'

#include "support/apache_dav.h"
#include "support/await_future.h"
#include "support/test_env.h"

#include "core/identity/device_info.h"
#include "core/settings/persistence_service.h"
#include "drive/state/pan_select_notifier.h"
#include "drive/webdav/dav_connection.h"
#include "home/drive/pan_folder_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QEventLoop>

#include <cstdio>
#include <ctime>

using namespace kvr;
using kvr::test::ApacheDav;

// The server's own share: curl's PROPFIND of the same folder, request to last
// byte, with the body the drive sends and, for comparison, with the wider
// property set it used to ask for and with none (which the server reads as
// every property).
const QByteArray kAllProps;
const QByteArray kWideProps = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                              "<d:propfind xmlns:d=\"DAV:\"><d:prop>"
                              "<d:displayname/><d:resourcetype/><d:getcontentlength/>"
                              "<d:getcontenttype/><d:getetag/><d:getlastmodified/>"
                              "</d:prop></d:propfind>";

void curlReference(const ApacheDav &dav, const char *label, const QByteArray &body)
{
    QProcess curl;
    QStringList args{"-s", "-S",
                     "-o", "/dev/null",
                     "-X", "PROPFIND",
                     "-H", "Depth: 1",
                     "-u", ApacheDav::user() + ':' + ApacheDav::password(),
                     "-w", "%{time_starttransfer} %{time_total}"};
    if (!body.isEmpty())
        args << "-H"
             << "Content-Type: application/xml; charset=utf-8"
             << "--data-binary" << QString::fromUtf8(body);
    args << dav.url(QStringLiteral("basic")) + QStringLiteral("many/");
    curl.start(QStringLiteral("curl"), args);
    curl.waitForFinished(-1);
    std::printf("curl PROPFIND, %s (first byte, last byte): %s s\n", label, curl.readAllStandardOutput().constData());
}

void curlReferences(const ApacheDav &dav)
{
    curlReference(dav, "the drive's body", DavConnection::propfindBody());
    curlReference(dav, "the wider body", kWideProps);
    curlReference(dav, "every property", kAllProps);
}

// Processor time of this thread, in ms: unlike the wall clock it stays put
// when the machine is busy with other work.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    test::IsolatedHome home;
    PersistenceService::resetForTests();
    auto persistence = PersistenceService::initialize();
    const DeviceInfoResult raw{QStringLiteral("did-bench"), DeviceType::desktop, QStringLiteral("Linux"),
                               QStringLiteral("box")};
    Container container({overrideWith(persistenceProvider, persistence), overrideWith(deviceRawInfoProvider, raw)});

    ApacheDav dav;
    if (!dav.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(dav.error()));
        return 1;
    }
    const QString folder = dav.dataDir(QStringLiteral("basic")) + QStringLiteral("/many");
    QDir().mkpath(folder);
    for (int i = 0; i < entries; ++i) {
        QFile f(folder + QStringLiteral("/file-%1.txt").arg(i, 5, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray::number(i));
    }
    dav.handOver(QStringLiteral("basic"));

    curlReferences(dav);
    WebDavClient client(QStringLiteral("bench"), dav.url(QStringLiteral("basic")), ApacheDav::user(),
                        ApacheDav::password());
    test::await(client.isOnline());
    {
        QElapsedTimer clock;
        clock.start();
        const auto listed = test::await(client.readDir(QStringLiteral("/many/")), 60000);
        std::printf("the WebDAV listing alone: %lld ms (%lld entries)\n", clock.elapsed(), qint64(listed.size()));
    }
    auto &browse = container.read(panSelectProvider);
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCpuMs();
        const bool ok = test::await(browse.selectFolder(client, QStringLiteral("/many/")), 60000);
        const qint64 ms = clock.elapsed();
        std::printf("listing of %d entries: %lld ms, main thread processor time %.0f ms (%s, %lld listed)\n", entries,
                    ms, threadCpuMs() - cpu, ok ? "ok" : "failed",
                    qint64(browse.getPanSelectorData(QStringLiteral("bench"))->files.size()));
    }
    // From the request to the rows of the page's model, coming from a small
    // folder; and the model's own share: from the published listing to its
    // rows, and the processor time of the main thread while the loading line
    // runs out after them.
    QElapsedTimer published;
    QObject::connect(&browse, &NotifierBase::stateChanged, [&published] { published.start(); });
    PanFolderModel model(container);
    model.setDriveKey(QStringLiteral("bench"));
    qint64 rowsAfter = -1;
    QObject::connect(&model, &PanFolderModel::changed, [&] {
        if (rowsAfter < 0 && model.count() == entries)
            rowsAfter = published.elapsed();
    });
    for (int round = 0; round < 3; ++round) {
        test::await(browse.selectFolder(client, QStringLiteral("/")), 60000);
        rowsAfter = -1;
        QElapsedTimer clock;
        clock.start();
        test::await(browse.selectFolder(client, QStringLiteral("/many/")), 60000);
        const qint64 ms = clock.elapsed();
        // the rest of the loading line, which runs on after the rows
        const double cpu = threadCpuMs();
        QEventLoop idle;
        QTimer::singleShot(500, &idle, &QEventLoop::quit);
        idle.exec();
        std::printf("listing of %d entries into the folder model: %lld ms (%d rows), the rows %lld ms after the "
                    "published listing; main thread processor time in the 500 ms after: %.0f ms\n",
                    entries, ms, model.count(), rowsAfter, threadCpuMs() - cpu);
    }
    curlReferences(dav);
    return 0;
}
