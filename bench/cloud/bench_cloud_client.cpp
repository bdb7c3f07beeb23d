// Processor time that the cloud client spends per call: stamping, signing,
// encrypting, sending, reading and decoding the answer. The fake cloud runs on
// a thread of its own and its time is left out. Run it inside
// `unshare -n sh -c 'ip link set lo up; ./bench_cloud_client [--close] [calls]'`.

#include "support/await_future.h"
#include "support/fake_cloud.h"
#include "support/test_env.h"

#include "cloud/api/kvr_api.h"
#include "cloud/api/kvr_api_intercepter.h"
#include "core/identity/device_info.h"
#include "core/settings/persistence_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <pthread.h>
#include <time.h>

#include <cstdio>
#include <functional>

using namespace kvr;

namespace {

// Reads a processor-time clock, so time spent asleep does not count. Whole seconds and nanoseconds
// are joined: 2 s and 500,000,000 ns give 2.5. Only the difference between two readings of the
// same clock is used.
double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs `f` on the fake cloud's thread and waits for it.
void onThread(QObject *context, const std::function<void()> &f)
{
    // The caller sleeps until f has returned, which is why the lambdas may capture its locals by
    // reference. The context must live on another thread whose event loop is running; on the
    // caller's own thread this would deadlock.
    QMetaObject::invokeMethod(context, f, Qt::BlockingQueuedConnection);
}

CloudMsgData message(int i)
{
    // The number goes into both the text and the id. The body is the base64 form of the UTF-8
    // text, which is plain ASCII, so fromLatin1 loses nothing.
    const QString text = QStringLiteral("消息 %1: a short text as people send them").arg(i);
    return CloudMsgData{QStringLiteral("bench-%1").arg(i),
                        0,
                        0,
                        QString::fromLatin1(text.toUtf8().toBase64()),
                        QDateTime::currentDateTime(),
                        QStringLiteral("sp_bench"),
                        QStringLiteral("all"),
                        QStringLiteral("all")};
}

// Waits for a call without spinning: the waiting loop sleeps until the
// answer comes, so only the work itself is counted.
Resp wait(QFuture<Resp> future)
{
    // The loop is also the continuation's context, so quit() runs on this thread even when the
    // answer is completed on another one.
    QEventLoop loop;
    future.then(&loop, [&loop](const Resp &) { loop.quit(); });
    // quit() on a loop that is not yet running has no effect, so a future that is already finished
    // must skip exec() or it would sleep for good. One that finishes on another thread after this
    // check has its continuation queued here, and exec() picks it up.
    if (!future.isFinished())
        loop.exec();
    return future.result();
}

} // namespace

// Signs in once, times four kinds of call, then times signing alone. Exit code 0 means that each
// kind stayed under the limit without a failed call, 2 that one did not, 1 that the sign-in
// failed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // --close: the cloud closes each connection after its answer.
    const bool keepAlive = !args.contains(QStringLiteral("--close"));
    // The number of calls is read only from the last argument: "--close 500" gives 500, while
    // "--close" alone converts to 0 and falls back to 2000.
    const int calls = args.size() > 1 && args.last().toInt() > 0 ? args.last().toInt() : 2000;
    test::IsolatedHome home;

    // The fake cloud on its own thread, so that its work is not counted.
    QThread cloudThread;
    cloudThread.start();
    QObject cloudContext;
    // Functions posted to this object run on the thread it belongs to, so it has to be moved
    // before the first onThread.
    cloudContext.moveToThread(&cloudThread);
    test::FakeCloud *cloud = nullptr;
    clockid_t cloudClock{};
    onThread(&cloudContext, [&] {
        cloud = new test::FakeCloud(buildCloudApiConfig());
        cloud->setKeepAlive(keepAlive);
        cloud->addUser(QStringLiteral("13800000001"), QStringLiteral("pw"),
                       Account{QStringLiteral("bench"), {}, {}, 0});
        // pthread_self() here is the cloud's thread. The clock id taken from it lets the main
        // thread read that thread's processor time later, as long as the thread lives.
        pthread_getcpuclockid(pthread_self(), &cloudClock);
    });

    // The client's configuration comes from the fake cloud, so the container can only be built
    // once the cloud exists.
    Container container(
        {overrideWith(persistenceProvider, PersistenceService::initialize()),
         overrideWith(deviceRawInfoProvider,
                      DeviceInfoResult{QStringLiteral("sp_bench"), DeviceType::desktop, {}, QStringLiteral("bench")}),
         overrideWith(cloudApiConfigProvider, cloud->clientConfig())});
    if (test::await(KvrApi::login(QStringLiteral("13800000001"), QStringLiteral("pw"))).code != 0) {
        std::fprintf(stderr, "sign-in against the fake cloud failed\n");
        return 1;
    }
    onThread(&cloudContext, [&] {
        const qint64 user = 1;
        cloud->content().selectStorageConfig(user,
                                             cloud->content().addStorageConfig(user,
                                                                               {{"type", "minio"},
                                                                                {"accessKey", "AK"},
                                                                                {"secretKey", "SK"},
                                                                                {"bucketName", "b"},
                                                                                {"serverUrl", "https://s"},
                                                                                {"region", "r"},
                                                                                {"pathStyle", false}}));
    });

    // Each case takes the message number, which only the POST uses.
    const QList<std::pair<const char *, std::function<QFuture<Resp>(int)>>> cases{
        {"getUserDevices (GET)", [](int) { return KvrApi::getUserDevices(); }},
        {"getUserConfig (GET, typed answer)", [](int) { return KvrApi::getUserConfig(); }},
        {"sendMsgToFileHelper (POST, encrypted body)", [](int i) { return KvrApi::sendMsgToFileHelper(message(i)); }},
        {"getStorageAccessConfigList (GET, list answer)", [](int) { return KvrApi::getStorageAccessConfigList(); }},
    };
    bool allUnder = true;
    std::printf("%d calls each, one after the other, against the fake cloud on loopback (%s)\n", calls,
                keepAlive ? "connections kept open" : "a new connection per call");
    for (const auto &[name, call] : cases) {
        for (int i = 0; i < 50; ++i) // warm-up: connections, caches
            wait(call(i));
        // This clock adds up all threads of the process, the cloud's included, so the cloud's own
        // clock is read next to it and subtracted below.
        const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double cloud0 = cpuSeconds(cloudClock);
        QElapsedTimer wall;
        wall.start();
        int failures = 0;
        for (int i = 0; i < calls; ++i)
            failures += wait(call(i)).code != 0;
        // With 3.0 s for the process and 1.2 s for the cloud's thread, the client used 1.8 s; over
        // 2000 calls that is 0.9 ms each.
        const double client = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0) - (cpuSeconds(cloudClock) - cloud0);
        const double perCallMs = client * 1000 / calls;
        // Once false it stays false: one slow case or a single failed call decides the exit code.
        allUnder = allUnder && perCallMs < 1.0 && failures == 0;
        std::printf("%-46s client %.3f ms processor time per call, %.3f ms wall per call (%d failed)\n", name,
                    perCallMs, double(wall.nsecsElapsed()) / 1e6 / calls, failures);
        std::fflush(stdout);
    }
    // The client's own share: stamping, signing and encrypting one request.
    {
        // The intercepter is driven directly with a fixed token, so neither the network nor the
        // signed-in session takes part.
        KvrApiIntercepter intercepter(cloud->clientConfig(), [] {
            return std::optional<Token>(Token{1, QStringLiteral("access"), QStringLiteral("refresh"), 0});
        });
        // Built once outside the loop, so turning the message into JSON is not part of the figure.
        const QByteArray body = KvrApi::orderedObject(cloudMsgJsonMembers(message(0)));
        const int rounds = calls * 10;
        // The clock of this thread alone is enough here, with no cloud time to subtract.
        const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        for (int i = 0; i < rounds; ++i) {
            // A new request each round, so that no round starts from what onRequest left in the
            // one before.
            CloudRequest r;
            r.method = "POST";
            r.path = QStringLiteral("/app-api/kvr/msg/send-msg-to-file-helper");
            r.json = body;
            intercepter.onRequest(r);
        }
        std::printf("%-46s %.4f ms processor time per request\n", "signing and encryption alone",
                    (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start) * 1000 / rounds);
    }
    std::printf(allUnder ? "every call under 1 ms of processor time\n"
                         : "NOT every call under 1 ms of processor time\n");

    // The cloud is deleted on its own thread, and before quit(): once that event loop has ended, a
    // blocking call to it would never return. The wait() then matters because destroying a QThread
    // that is still running aborts the program.
    onThread(&cloudContext, [&] { delete cloud; });
    cloudThread.quit();
    cloudThread.wait();
    return allUnder ? 0 : 2;
}
