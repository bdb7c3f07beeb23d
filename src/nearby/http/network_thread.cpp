#include "nearby/http/network_thread.h"

#include "core/logging/logger.h"
#include "core/util/thread_handover.h"
#include "nearby/http/detail/file_thread.h"
#include "nearby/http/detail/network_io.h"

#include <boost/asio/executor_work_guard.hpp>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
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
    // awake like the network thread while small requests follow each other
    // (see stayAwake()).
    boost::asio::io_context files{2};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> filesWork{files.get_executor()};
    std::thread fileThread[2];
    std::once_flag stopped;
};

namespace {

// How long the threads stay awake after the last small request or answer.
constexpr auto kStayAwake = std::chrono::microseconds(1500);

using Clock = std::chrono::steady_clock;

// Until when the threads keep polling instead of sleeping (nanoseconds of the
// steady clock); moved forward by stayAwake() only.
std::atomic<Clock::rep> g_awakeUntil{0};

bool keptAwake() { return Clock::now().time_since_epoch().count() < g_awakeUntil.load(std::memory_order_relaxed); }

// Runs the loop until it stops. A thread that has nothing to do waits in the
// kernel (epoll, or a condition variable for the file threads), except while
// small requests and answers follow each other quickly (stayAwake()): then it
// keeps polling after each piece of work, because waking a sleeping thread
// costs more than the next request takes to arrive, most of all on virtual
// machines. A large body never keeps a thread awake: its chunks come in
// through the kernel's buffers whatever the thread does meanwhile.
void runLoop(boost::asio::io_context &io)
{
    while (io.run_one() > 0) {
        while (!io.stopped() && keptAwake()) {
            if (io.poll() == 0)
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

// Keeps the main thread's event loop turning while the threads are kept
// awake (see stayAwake()), for the same reason: during a transfer of many
// small files the next answer or request is usually on its way, and waking a
// sleeping main thread for it costs more than the wait. A zero timer runs
// while that lasts; the loop sleeps again once it is over.
class MainAwake : public QObject {
public:
    static void touch()
    {
        static QPointer<MainAwake> awake;
        if (!awake)
            awake = new MainAwake(QCoreApplication::instance());
        if (!awake->m_timer.isActive())
            awake->m_timer.start();
    }

private:
    explicit MainAwake(QObject *parent) : QObject(parent)
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!keptAwake())
                m_timer.stop();
        });
    }

    QTimer m_timer;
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
    QMetaObject::invokeMethod(app, HandedOver([context = std::move(context), fn = std::move(fn)] {
                                  if (!context)
                                      return;
                                  fn();
                                  if (keptAwake())
                                      MainAwake::touch();
                              }),
                              Qt::QueuedConnection);
}

void stayAwake()
{
    const Clock::rep until = (Clock::now() + kStayAwake).time_since_epoch().count();
    Clock::rep current = g_awakeUntil.load(std::memory_order_relaxed);
    while (current < until && !g_awakeUntil.compare_exchange_weak(current, until, std::memory_order_relaxed)) {}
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
