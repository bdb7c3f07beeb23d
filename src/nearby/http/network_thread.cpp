#include "nearby/http/network_thread.h"

#include "core/logging/logger.h"
#include "core/util/thread_handover.h"
#include "nearby/http/detail/file_thread.h"
#include "nearby/http/detail/network_io.h"

#include <boost/asio/executor_work_guard.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <thread>

namespace kvr {

static const Logger log("NetworkThread");

namespace asio = boost::asio;

struct NetworkThread::Impl {
    boost::asio::io_context io{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    std::thread thread;
    // Disk work of requests (see file_thread.h): two threads, so that one
    // slow file does not hold up the other connections' files. They stay
    // awake after their work like the network thread: during a transfer of
    // many small files each file hands them work, and waking a sleeping
    // thread for each would cost more than the work itself.
    boost::asio::io_context files{2};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> filesWork{files.get_executor()};
    std::thread fileThread[2];
    std::once_flag stopped;
};

namespace {

// How long the thread stays awake after its last piece of work.
constexpr auto kStayAwake = std::chrono::microseconds(1500);

// Runs the loop until it stops. After each piece of work the thread keeps
// polling for a moment before it sleeps: requests and answers come in quick
// succession during a transfer, and waking a sleeping thread (a post from
// the main thread, bytes on a socket) costs more than the next request takes
// to arrive, most of all on virtual machines. An idle loop sleeps.
void runLoop(boost::asio::io_context &io)
{
    using Clock = std::chrono::steady_clock;
    while (io.run_one() > 0) {
        auto awakeUntil = Clock::now() + kStayAwake;
        while (!io.stopped() && Clock::now() < awakeUntil) {
            if (io.poll() > 0)
                awakeUntil = Clock::now() + kStayAwake;
            else
                std::this_thread::yield();
        }
    }
}

} // namespace

NetworkThread::NetworkThread() : d(std::make_unique<Impl>())
{
    const auto run = [](asio::io_context &io, const char *name) {
        for (;;) {
            try {
                runLoop(io);
                return;
            } catch (const std::exception &e) {
                log.severe(QStringLiteral("Uncaught error on the %1 thread").arg(QLatin1String(name)),
                           QString::fromUtf8(e.what()));
            }
        }
    };
    d->thread = std::thread([this, run] { run(d->io, "network"); });
    for (std::thread &thread : d->fileThread)
        thread = std::thread([this, run] { run(d->files, "file"); });
}

NetworkThread::~NetworkThread() { stop(); }

void NetworkThread::stop()
{
    std::call_once(d->stopped, [this] {
        d->work.reset();
        d->io.stop();
        if (d->thread.joinable())
            d->thread.join();
        d->filesWork.reset();
        d->files.stop();
        for (std::thread &thread : d->fileThread) {
            if (thread.joinable())
                thread.join();
        }
    });
}

NetworkThread &NetworkThread::instance()
{
    static NetworkThread thread;
    static std::once_flag hooked;
    std::call_once(hooked, [] {
        // Stop before the application object (the target of posts) goes away.
        if (QCoreApplication::instance())
            qAddPostRoutine([] { NetworkThread::instance().stop(); });
    });
    return thread;
}

namespace detail {

boost::asio::io_context &networkContext() { return NetworkThread::instance().impl().io; }

boost::asio::io_context &fileThreads() { return NetworkThread::instance().impl().files; }

namespace {

// Keeps the main thread's event loop turning for a moment after the network
// thread handed it something, for the same reason the network thread stays
// awake: the next answer or request is usually on its way, and waking a
// sleeping main thread for it costs more than the wait. A zero timer runs
// while posts keep coming and stops once none came for the moment.
class MainAwake : public QObject {
public:
    static void touch()
    {
        static QPointer<MainAwake> awake;
        if (!awake)
            awake = new MainAwake(QCoreApplication::instance());
        awake->m_lastPost.start();
        if (!awake->m_timer.isActive())
            awake->m_timer.start();
    }

private:
    explicit MainAwake(QObject *parent) : QObject(parent)
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_lastPost.nsecsElapsed() > std::chrono::nanoseconds(kStayAwake).count())
                m_timer.stop();
        });
    }

    QTimer m_timer;
    QElapsedTimer m_lastPost;
};

} // namespace

void postToMain(QPointer<QObject> context, std::function<void()> fn)
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued on the application, which outlives every context: the context is
    // checked where it lives, on the main thread.
    // Everything the caller wrote into fn is handed over with the call.
    QMetaObject::invokeMethod(app,
                              HandedOver([context = std::move(context), fn = std::move(fn)] {
                                  if (!context)
                                      return;
                                  fn();
                                  MainAwake::touch();
                              }),
                              Qt::QueuedConnection);
}

QPointer<QObject> applicationContext()
{
    // The application outlives the network thread (see instance()), so the
    // pointer may be taken on any thread.
    return QPointer<QObject>(QCoreApplication::instance());
}

void closeOnExec(int fd)
{
    if (fd < 0)
        return;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0)
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

} // namespace detail

} // namespace kvr
