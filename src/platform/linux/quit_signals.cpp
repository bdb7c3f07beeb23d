/*
 * Turns a quit signal into an ordinary event on the main thread. The handler writes the signal
 * number as one byte into a socket pair, and a notifier on the other end reads it, logs it and
 * calls exitNow(0). The two descriptors are the state shared by the handler and the notifier.
 */
#include "platform/linux/quit_signals.h"

#include "core/logging/logger.h"
#include "core/util/exit_now.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvr {

namespace {

const Logger log("Main");

int g_signalFds[2] = {-1, -1};

// Only what a signal handler may do: hand the signal to the event loop.
void onQuitSignal(int signal)
{
    // write() may change errno, which the interrupted code might be about to read.
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const auto written = ::write(g_signalFds[0], &byte, 1);
    errno = saved;
}

} // namespace

void installQuitSignals()
{
    // A later call finds the descriptor set and installs nothing twice.
    if (g_signalFds[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0) {
        log.warning(QStringLiteral("Quit signals are not handled"), QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    auto *notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        if (::read(g_signalFds[1], &byte, 1) != 1)
            return;
        log.info(QStringLiteral("Quitting on signal %1").arg(int(byte)));
        exitNow(0);
    });
    struct sigaction action = {};
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    // The first signal is handled; a second one takes its default action.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    // The handlers come last, once the socket pair they write to exists.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

} // namespace kvr
