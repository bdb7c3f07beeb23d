/*
 * Turns lists of measured times into printed lines: stats() condenses the values to median and
 * maximum, and sayJudged() compares the median with a target and prints the result through say().
 */
#include "bench/support/bench_output.h"

#include <algorithm>
#include <cstdio>

namespace kvr::bench {

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString verdict(bool ok) { return ok ? QStringLiteral("ok     ") : QStringLiteral("MISSED "); }

double median(QList<double> values, EvenMedian even)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    if (n % 2 == 0 && even == EvenMedian::mean)
        return (values[n / 2 - 1] + values[n / 2]) / 2;
    // Of 1, 2, 3 and 4 this is index 2, so 3, where the mean would be 2.5.
    return values[n / 2];
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // With ten values, 0.95 gives index 9, the last; a `p` of 1 gives 10, which the cap brings
    // back to 9.
    return values[std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size())))];
}

double maximum(const QList<double> &values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

Stats stats(const QList<double> &values) { return {median(values), maximum(values)}; }

bool sayJudged(const QString &what, const Stats &figures, double targetMs)
{
    const bool ok = figures.median < targetMs;
    say(QStringLiteral("  ") + verdict(ok) + QLatin1Char(' ') + what +
        QStringLiteral(": median %1 ms, max %2 ms (target < %3 ms)")
            .arg(figures.median, 0, 'f', 1)
            .arg(figures.max, 0, 'f', 1)
            .arg(targetMs, 0, 'f', 0));
    return ok;
}

} // namespace kvr::bench
