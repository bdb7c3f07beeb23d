#include "app/startup/after_first_frame.h"

#include <QQuickWindow>
#include <QTimer>

#include <chrono>
#include <memory>

namespace kvr {

namespace {
constexpr std::chrono::milliseconds kLongestWait{1000};
} // namespace

void runAfterFirstFrame(QQuickWindow *window, QObject *context, std::function<void()> work)
{
    // Whichever comes first runs it, once.
    auto pending = std::make_shared<std::function<void()>>(std::move(work));
    const auto runOnce = [pending] {
        if (!*pending)
            return;
        const std::function<void()> run = std::move(*pending);
        *pending = nullptr;
        run();
    };
    if (!window) {
        QTimer::singleShot(0, context, runOnce);
        return;
    }
    // The frame may be swapped on the render thread: the work is queued to
    // the context's thread.
    QObject::connect(window, &QQuickWindow::frameSwapped, context, runOnce,
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    QTimer::singleShot(kLongestWait, context, runOnce);
}

} // namespace kvr
