// The printed lines and figures of a benchmark.
#pragma once

#include <QList>
#include <QString>

namespace kvr::bench {

// One line of output, flushed at once (a driving process reads it as it comes).
void say(const QString &line);

// The mark before a judged line of a summary: "ok     " or "MISSED ".
QString verdict(bool ok);

// The median of an even count: the upper of the two middle values, or their mean.
enum class EvenMedian { upper, mean };

// The middle value; 0 of none.
double median(QList<double> values, EvenMedian even = EvenMedian::upper);

// The value below which the share `p` (0 to 1) of the values lie: the value
// at index p × count of the sorted values (the last at 1); 0 of none.
double percentile(QList<double> values, double p);

// The largest value; 0 of none.
double maximum(const QList<double> &values);

struct Stats {
    double median = 0;
    double max = 0;
};

Stats stats(const QList<double> &values);

// Says the judged line "  ok      <what>: median M ms, max X ms (target < T ms)"
// (or "MISSED"), the figures to a tenth of a millisecond; answers whether the
// median is under the target.
bool sayJudged(const QString &what, const Stats &figures, double targetMs);

} // namespace kvr::bench
