#pragma once

#include <QDate>
#include <QList>
#include <QMutex>
#include <QString>

#include <cstdio>

namespace kvr {

struct LogRecord;

// One listed log file, for the application-log screen.
struct LogFile {
    QString name;
    QString path;
    QString modified;
    QString size;
};

// Keeps the day's log file: "<app support>/kvr/log/kvr-app-<y>-<m>-<d>.log".
// init() opens it and deletes every other entry of the folder; the record
// writer appends one line per record and flushes it at once, since the
// process ends by an immediate exit.
class LoggerManager {
public:
    static LoggerManager &instance();

    // Sets up the day's file for `today` and removes the others. Failures are
    // printed to the console; logging then goes nowhere and the program runs on.
    void init(const QDate &today = QDate::currentDate());
    // Attaches the record writer to the root logger (once).
    void attachRecordWriter();

    // Appends the line and a line feed, UTF-8, flushed. A failed append is dropped.
    void addLog(const QString &line);

    QString logDir() const { return m_logDir; }
    QString logFile() const { return m_logFile; }
    QList<LogFile> getAllLogs() const;

    static QString fileNameFor(const QDate &day);

    // Closes the file (tests only).
    void shutdownForTests();

private:
    LoggerManager() = default;
    void writeRecord(const LogRecord &record);

    QString m_logDir;
    QString m_logFile;
    std::FILE *m_file = nullptr;
    QMutex m_mutex;
    int m_listenerId = 0;
};

} // namespace kvr
