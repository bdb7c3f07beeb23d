#pragma once

#include <QString>
#include <QDateTime>
#include <functional>

namespace kvr {

enum class LogLevel { All = 0, Fine = 500, Info = 800, Warning = 900, Severe = 1000 };

QString logLevelName(LogLevel level);

// One record as published to the root logger.
struct LogRecord {
    QDateTime time;
    LogLevel level;
    QString loggerName;
    QString message;
    QString error;      // empty when the record carries none
    QString stackTrace; // empty when the record carries none
};

// A named logger. Create one per source file:
//   static const kvr::Logger log("Server");
// Records below the root level are dropped; the rest go to every listener of
// the root logger (the day's log file, see LoggerManager).
class Logger {
public:
    explicit Logger(QString name) : m_name(std::move(name)) {}

    const QString &name() const { return m_name; }

    void fine(const QString &message) const { log(LogLevel::Fine, message); }
    void info(const QString &message) const { log(LogLevel::Info, message); }
    void warning(const QString &message, const QString &error = {}) const { log(LogLevel::Warning, message, error); }
    void severe(const QString &message, const QString &error = {}, const QString &stack = {}) const
    {
        log(LogLevel::Severe, message, error, stack);
    }
    void log(LogLevel level, const QString &message, const QString &error = {}, const QString &stack = {}) const;

    bool isLoggable(LogLevel level) const;

    // Root logger configuration. Thread-safe: network and database threads log too.
    static void setRootLevel(LogLevel level);
    static LogLevel rootLevel();
    using Listener = std::function<void(const LogRecord &)>;
    // Returns an id for removeListener.
    static int addListener(Listener listener);
    static void removeListener(int id);

private:
    QString m_name;
};

// The log line of a record: time, the level in brackets padded on the left to
// nine characters, the logger name in brackets and the message, with its
// control characters escaped.
QString formatLogLine(const LogRecord &record);

// The text on one line: line breaks, NUL and every other control character
// (C0, DEL, C1, the Unicode line and paragraph separators) written as escapes
// ("\n", "\r", "\t", else "\xHH" or "\uHHHH"). Messages carry texts that
// peers chose (aliases, models, file names); none of them may start a line
// of its own in the log.
QString escapeControlCharacters(const QString &text);

} // namespace kvr
