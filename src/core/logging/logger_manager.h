#pragma once

#include "core/logging/log_file.h"
#include "core/logging/log_rate_limiter.h"
#include "core/logging/logger.h"

#include <QDate>
#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

namespace kvr {

// Keeps the day's log file: "<app support>/kvr/log/kvr-app-<y>-<m>-<d>.log".
// init() opens it and deletes every other entry of the folder; the record
// writer appends one line per record. The log stays small whatever peers
// send: each logger writes a burst of lines, then a few a second (the lines
// beyond are counted in one line, see LogRateLimiter), and a day's file that
// reaches kMaxFileBytes is moved to "<file>.1" (replacing the one before) and
// started anew. Lines are handed to a writer thread,
// which writes and flushes whatever has gathered, so that logging costs the
// caller no system call; the process ends by an immediate exit, so whoever
// ends it calls flush() first (see exitNow).
class LoggerManager {
public:
    static LoggerManager &instance();
    ~LoggerManager();

    // Sets up the day's file for `today` and removes the others. Failures are
    // printed to the console; logging then goes nowhere and the program runs on.
    void init(const QDate &today = QDate::currentDate());
    // Attaches the record writer to the root logger (once).
    void attachRecordWriter();

    // Appends the line and a line feed, UTF-8. A failed append is dropped.
    void addLog(const QString &line);
    // Returns once every line added so far is in the file.
    void flush();

    QString logDir() const { return m_logDir; }
    QString logFile() const { return m_logFile; }
    QList<LogFile> getAllLogs() const;

    static QString fileNameFor(const QDate &day);
    // The size at which the day's file is moved aside.
    static constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;
    // The earlier part of the day's file once it was moved aside.
    static QString previousPartOf(const QString &file) { return file + QStringLiteral(".1"); }

    // The limits of one logger's lines (tests).
    void setRateLimits(LogRateLimiter::Limits limits) { m_limiter.setLimits(limits); }

    // Closes the file (tests only).
    void shutdownForTests();

private:
    LoggerManager() = default;
    void writeRecord(const LogRecord &record);
    struct Pending {
        std::optional<LogRecord> record; // formatted by the writer
        QString line;                    // or a line as it stands
    };
    void enqueue(Pending pending);
    void writeLoop();
    void drainLocked(std::unique_lock<std::mutex> &lock);
    void closeLocked(std::unique_lock<std::mutex> &lock);
    void startNewPartLocked();

    QString m_logDir;
    QString m_logFile;
    int m_listenerId = 0;
    LogRateLimiter m_limiter;

    std::mutex m_mutex;                // guards everything below
    std::condition_variable m_wake;    // lines are waiting, or the writer stops
    std::condition_variable m_drained; // the writer has written what it took
    std::condition_variable m_urgent;  // a flush is wanted, or the writer stops
    int m_flushWanted = 0;
    static constexpr std::chrono::milliseconds kGatherTime{5};
    std::FILE *m_file = nullptr;
    qint64 m_fileBytes = 0; // written to m_file, by the writer while m_writing
    QList<Pending> m_pending;
    bool m_writing = false;
    bool m_stop = false;
    std::thread m_writer;
};

} // namespace kvr
