/*
 * Launches Xvfb with the write end of a pipe and reads back the display number that it prints
 * there as a line.
 */
#include "support/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kvr::test {

QString startXvfb(QProcess &xvfb, const QString &screen)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const int writeEnd = fds[1];
    // Runs in the child before exec and clears close-on-exec, so the descriptor named in the
    // arguments is still open in Xvfb.
    xvfb.setChildProcessModifier([writeEnd] { fcntl(writeEnd, F_SETFD, 0); });
    xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QString::number(writeEnd), QStringLiteral("-screen"), QStringLiteral("0"),
                screen, QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    ::close(writeEnd);
    QByteArray number;
    pollfd readable{fds[0], POLLIN, 0};
    // With the parent's write end closed, an Xvfb that exits early makes read() return 0, which
    // ends the wait.
    while (!number.endsWith('\n') && ::poll(&readable, 1, 10000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1)
            break;
        number.append(c);
    }
    ::close(fds[0]);
    number = number.trimmed();
    return number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
}

} // namespace kvr::test
