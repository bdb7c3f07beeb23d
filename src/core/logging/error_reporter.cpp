/*
 * Sends error reports to the log and renders the current call stack as text through the execinfo.h
 * backtrace functions.
 */
#include "core/logging/error_reporter.h"

#include "core/logging/logger.h"

#include <execinfo.h>

#include <cstdlib>

namespace kvr {

namespace {
const Logger log("Main");
}

void reportErrorAndLog(const QString &exception, const QString &stackTrace)
{
    log.info(QStringLiteral("reportErrorAndLog : {exception: %1, stackTrace: %2}").arg(exception, stackTrace));
}

QString currentStackTrace()
{
    void *frames[64];
    const int count = backtrace(frames, 64);
    char **symbols = backtrace_symbols(frames, count);
    QStringList lines;
    // Frame 0 is this function, so numbering starts at its caller; null symbols give an empty
    // text.
    for (int i = 1; i < count && symbols; ++i)
        lines << QStringLiteral("#%1 %2").arg(i - 1).arg(QString::fromLocal8Bit(symbols[i]));
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
}

} // namespace kvr
