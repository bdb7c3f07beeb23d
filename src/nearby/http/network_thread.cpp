#include "nearby/http/network_thread.h"

#include "core/logging/logger.h"
#include "nearby/http/detail/network_io.h"

#include <boost/asio/executor_work_guard.hpp>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <mutex>
#include <thread>

namespace kvr {

static const Logger log("NetworkThread");

struct NetworkThread::Impl {
    boost::asio::io_context io{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    std::thread thread;
    std::once_flag stopped;
};

NetworkThread::NetworkThread() : d(std::make_unique<Impl>())
{
    d->thread = std::thread([this] {
        for (;;) {
            try {
                d->io.run();
                return;
            } catch (const std::exception &e) {
                log.severe(QStringLiteral("Uncaught error on the network thread"), QString::fromUtf8(e.what()));
            }
        }
    });
}

NetworkThread::~NetworkThread() { stop(); }

void NetworkThread::stop()
{
    std::call_once(d->stopped, [this] {
        d->work.reset();
        d->io.stop();
        if (d->thread.joinable())
            d->thread.join();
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

void postToMain(std::function<void()> fn)
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

} // namespace detail

} // namespace kvr
