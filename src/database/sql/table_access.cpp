/*
 * Derives column names from field names one character at a time; digits pass through unchanged and
 * only ASCII capitals gain an underscore.
 */
#include "database/sql/table_access.h"

namespace kvr {

QString columnNameOf(const char *fieldName)
{
    QString name;
    for (const char *p = fieldName; *p; ++p) {
        const char c = *p;
        if (c >= 'A' && c <= 'Z') {
            name += QLatin1Char('_');
            name += QLatin1Char(char(c - 'A' + 'a'));
        } else {
            name += QLatin1Char(c);
        }
    }
    return name;
}

} // namespace kvr
