#pragma once

#include <QDateTime>

namespace kvr {

class FormatUtils {
public:
    // The local date-time of a count of milliseconds since the epoch.
    static QDateTime timeStampFromJson(qint64 milliseconds);
};

} // namespace kvr
