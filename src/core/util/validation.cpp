/*
 * Checks the text typed for a port or an address and answers with a verdict and a message.
 */
#include "core/util/validation.h"

#include "core/util/regex_utils.h"

#include <QRegularExpression>

namespace kvr {

ValidateResult checkPort(const QString &text)
{
    // toLongLong alone would accept surrounding white space, which this pattern refuses; "+8080"
    // passes. A number too large for qlonglong leaves ok false, just like text that fails the
    // pattern.
    static const QRegularExpression decimal(QStringLiteral(R"(\A[+-]?[0-9]+\z)"));
    bool ok = false;
    const qlonglong port = decimal.match(text).hasMatch() ? text.toLongLong(&ok) : 0;
    if (!ok)
        return {false, QStringLiteral("不是合法的正数自然数")};
    if (port >= 1024 && port <= 65535)
        return {true, QStringLiteral("success")};
    return {false, QStringLiteral("端口必须在1024到65535之间")};
}

ValidateResult checkIP(const QString &text)
{
    if (!text.isEmpty() && RegexUtils::matches(text))
        return {true, QString()};
    return {false, QStringLiteral("ip不符合规范")};
}

} // namespace kvr
