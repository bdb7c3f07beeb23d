#pragma once

// What the helper programs that play another device on a test host share:
// their answer lines, their isolated home, and the command lines of the test
// driving them through standard input.

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QString>

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace kvr::test {

// One answer line to the driving test, flushed at once.
inline void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Home, data and configuration of this program below `home`.
inline void usePeerHome(const QString &home)
{
    QDir().mkpath(home + QStringLiteral("/data"));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/data")).toUtf8());
}

// Hands each non-empty command line (trimmed) to `onLine`; `onLine` answers
// false to stop reading (the program quits). The end of input quits too.
inline void readCommandLines(QCoreApplication &app, std::function<bool(const QString &)> onLine)
{
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(input, &QSocketNotifier::activated, &app, [&app, input, pending, onLine] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input->setEnabled(false);
            app.quit();
            return;
        }
        pending->append(buffer, n);
        for (qsizetype end; (end = pending->indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending->left(end)).trimmed();
            pending->remove(0, end + 1);
            if (!line.isEmpty() && !onLine(line)) {
                input->setEnabled(false);
                app.quit();
                return;
            }
        }
    });
}

} // namespace kvr::test
