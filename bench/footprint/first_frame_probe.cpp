// Reports when the first frame of the first Qt Quick window was swapped: the
// time of CLOCK_MONOTONIC in nanoseconds, one line written to the file
// descriptor named by KVR_FIRST_FRAME_FD. Linked into both programs the
// footprint benchmark starts, so both are timed the same way; it costs them
// one event filter until their window exists.

#include <QCoreApplication>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

int g_fd = -1;

class FirstWindowWatcher : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QQuickWindow *>(watched);
        if (!window)
            return QObject::eventFilter(watched, event);
        QCoreApplication::instance()->removeEventFilter(this);
        // The render thread may swap the frame: the report is written there.
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [] {
                static std::atomic_bool reported{false};
                if (reported.exchange(true))
                    return;
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                char line[32];
                const int length =
                    std::snprintf(line, sizeof line, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
                [[maybe_unused]] const ssize_t written = ::write(g_fd, line, size_t(length));
            },
            Qt::DirectConnection);
        deleteLater();
        return false;
    }
};

void installProbe()
{
    bool ok = false;
    g_fd = qEnvironmentVariableIntValue("KVR_FIRST_FRAME_FD", &ok);
    if (!ok || g_fd < 0)
        return;
    QCoreApplication::instance()->installEventFilter(new FirstWindowWatcher);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
