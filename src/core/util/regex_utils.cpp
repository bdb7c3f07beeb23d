#include "core/util/regex_utils.h"

#include <QRegularExpression>

namespace kvr {

bool RegexUtils::matches(const QString &text)
{
    static const QRegularExpression ipv4(
        QStringLiteral(R"(((2[0-4]\d|25[0-5]|[01]?\d\d?)\.){3}(2[0-4]\d|25[0-5]|[01]?\d\d?))"));
    return ipv4.match(text).hasMatch();
}

bool RegVal::hasMatch(const QString &text)
{
    // The pattern keeps its own ^ and $; wrapping it in \A(?:...)\z makes $
    // mean the very end of the text, not also a position before a final
    // line break.
    static const QRegularExpression link(QStringLiteral(
        R"(\A(?:^((((H|h)(T|t)|(F|f))(T|t)(P|p)((S|s)?))\://)?(www.|[a-zA-Z0-9].)[a-zA-Z0-9\-\.]+\.[a-zA-Z]{2,6}(\:[0-9]{1,5})*(/($|[a-zA-Z0-9\.\,\;\?\'\\\+&amp;%\$#\=~_\-@]+))*$)\z)"));
    return link.match(text).hasMatch();
}

} // namespace kvr
