/*
 * Points TZ at the system's zone file and loads it at once, unless TZ is already set, even to an
 * empty value.
 */
#include "core/util/local_time_zone.h"

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace kvr {

void pinLocalTimeZone()
{
    if (qEnvironmentVariableIsSet("TZ"))
        return;
    qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
    tzset();
}

} // namespace kvr
