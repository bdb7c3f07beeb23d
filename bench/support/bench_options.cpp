/*
 * Backs the command line of a benchmark: it picks the offscreen platform, defines and reads
 * whole-number options, and reruns its own executable to collect the lines that run prints.
 */
#include "bench/support/bench_options.h"

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>

namespace kvr::bench {

void offscreenUnlessSet()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QCommandLineOption numberOption(const QString &name, const QString &description, int defaultValue)
{
    return {name, description, QStringLiteral("n"), QString::number(defaultValue)};
}

int number(const QCommandLineParser &parser, const QString &name, int least)
{
    // Text that is no number reads as 0, so it ends as 0 or `least`, whichever is larger.
    return std::max(least, parser.value(name).toInt());
}

QStringList runSelf(const QStringList &arguments, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), arguments);
    p.waitForFinished(timeoutMs);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
}

} // namespace kvr::bench
