/*
 * Turns log calls into records and hands each one that meets the root level to the registered
 * listeners, on the calling thread. The level is an atomic read before any record is built, while
 * the listener table and its ids are shared under one mutex. The formatting functions don't touch
 * that state; they serve whoever writes a record out as text.
 */
#include "core/logging/logger.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <map>

namespace kvr {

namespace {
std::atomic<int> g_rootLevel{static_cast<int>(LogLevel::Info)};
QMutex g_listenersMutex;
// A function-local static is built on first use, so the map exists however early a listener
// registers.
std::map<int, Logger::Listener> &listeners()
{
    static std::map<int, Logger::Listener> map;
    return map;
}
// Starts at 1, which leaves 0 free to mean no listener.
int g_nextListenerId = 1;
} // namespace

QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::All: return QStringLiteral("ALL");
    case LogLevel::Fine: return QStringLiteral("FINE");
    case LogLevel::Info: return QStringLiteral("INFO");
    case LogLevel::Warning: return QStringLiteral("WARNING");
    case LogLevel::Severe: return QStringLiteral("SEVERE");
    }
    return QStringLiteral("INFO");
}

bool Logger::isLoggable(LogLevel level) const { return static_cast<int>(level) >= g_rootLevel.load(); }

void Logger::log(LogLevel level, const QString &message, const QString &error, const QString &stack) const
{
    if (!isLoggable(level))
        return;
    // In UTC, which needs no time-zone lookup; the line shows it in local time.
    const LogRecord record{QDateTime::currentDateTimeUtc(), level, m_name, message, error, stack};
    // Listeners run under the lock so that lines reach the file in record order
    // even when several threads log at once.
    QMutexLocker lock(&g_listenersMutex);
    // The mutex is not recursive: a listener that logs at a loggable level, or adds or removes a
    // listener, would deadlock here.
    for (const auto &[id, listener] : listeners())
        listener(record);
}

void Logger::setRootLevel(LogLevel level) { g_rootLevel.store(static_cast<int>(level)); }

LogLevel Logger::rootLevel() { return static_cast<LogLevel>(g_rootLevel.load()); }

int Logger::addListener(Listener listener)
{
    QMutexLocker lock(&g_listenersMutex);
    const int id = g_nextListenerId++;
    listeners().emplace(id, std::move(listener));
    return id;
}

void Logger::removeListener(int id)
{
    QMutexLocker lock(&g_listenersMutex);
    listeners().erase(id);
}

QString formatLogLine(const LogRecord &record)
{
    const QDateTime t = record.time.toLocalTime();
    // "[INFO]" gets three spaces in front; "[WARNING]" already fills nine.
    QString time = t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // QDateTime keeps milliseconds only, so the microsecond digits never appear.
    const QString level = QStringLiteral("[%1]").arg(logLevelName(record.level)).rightJustified(9, QLatin1Char(' '));
    // One arg() call fills all four places in a single pass, so a "%1" inside a message stays as
    // it is.
    return QStringLiteral("%1 %2 [%3] %4")
        .arg(time, level, escapeControlCharacters(record.loggerName), escapeControlCharacters(record.message));
}

QString escapeControlCharacters(const QString &text)
{
    const auto isControl = [](char16_t c) {
        return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
    };
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!isControl(c)) {
            out += ch;
        } else if (c == u'\n') {
            out += QLatin1String("\\n");
        } else if (c == u'\r') {
            out += QLatin1String("\\r");
        } else if (c == u'\t') {
            out += QLatin1String("\\t");
        } else if (c <= 0xff) {
            // ESC (0x1b) becomes "\x1b"; the padding to two digits makes NUL "\x00".
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        } else {
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

} // namespace kvr
