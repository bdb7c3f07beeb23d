/*
 * Turns epoch milliseconds into local time; 0 is 1970-01-01 00:00 UTC, shown in the local zone.
 */
#include "core/util/format_utils.h"

namespace kvr {

QDateTime FormatUtils::timeStampFromJson(qint64 milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::LocalTime);
}

} // namespace kvr
