/*
 * Names the system and browser behind a User-Agent header. getOS and getBrowser hold a fixed table
 * apiece and pass it to firstMatch, and deviceInfo joins the two answers. The tables are
 * function-local statics, built on the first call and only read afterwards.
 */
#include "core/util/user_agent_analyzer.h"

#include <QList>
#include <QStringList>

namespace kvr {

namespace {

struct Rule {
    QStringList needles;
    QString answer;
};

// Rules are tried from the top, so their order is part of the answer: an agent that holds needles
// of two rules gets the earlier one. With no hit, or an empty agent, the result is nullopt.
std::optional<QString> firstMatch(const QString &agent, const QList<Rule> &rules)
{
    for (const Rule &rule : rules) {
        for (const QString &needle : rule.needles) {
            if (agent.contains(needle))
                return rule.answer;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> UserAgentAnalyzer::getOS(const QString &userAgent)
{
    static const QList<Rule> rules{
        {{QStringLiteral("Win")}, QStringLiteral("Windows")},
        {{QStringLiteral("Android")}, QStringLiteral("Android")},
        {{QStringLiteral("Macintosh")}, QStringLiteral("macOS")},
        {{QStringLiteral("iPhone"), QStringLiteral("iPad"), QStringLiteral("iPod")}, QStringLiteral("iOS")},
        {{QStringLiteral("X11")}, QStringLiteral("Linux")},
    };
    return firstMatch(userAgent, rules);
}

std::optional<QString> UserAgentAnalyzer::getBrowser(const QString &userAgent)
{
    static const QList<Rule> rules{
        {{QStringLiteral("Firefox")}, QStringLiteral("Firefox")},
        {{QStringLiteral("Chrome")}, QStringLiteral("Chrome")},
        {{QStringLiteral("Safari")}, QStringLiteral("Safari")},
        {{QStringLiteral("Opera"), QStringLiteral("OPR")}, QStringLiteral("Opera")},
        {{QStringLiteral("Edg")}, QStringLiteral("Edge")},
        {{QStringLiteral("MSIE"), QStringLiteral("Trident")}, QStringLiteral("Internet Explorer")},
        {{QStringLiteral("insomnia")}, QStringLiteral("Insomnia")},
    };
    return firstMatch(userAgent, rules);
}

QString UserAgentAnalyzer::deviceInfo(const QString &userAgent)
{
    // The lookups are independent, so one can fail without hiding the other: an agent with
    // "Firefox" but no system needle still gives "Firefox".
    const auto os = getOS(userAgent);
    const auto browser = getBrowser(userAgent);
    if (browser && os)
        return QStringLiteral("%1 (%2)").arg(*browser, *os);
    if (browser)
        return *browser;
    if (os)
        return *os;
    return QStringLiteral("Unknown");
}

} // namespace kvr
