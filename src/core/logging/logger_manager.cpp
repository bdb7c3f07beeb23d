/*
 * Carries log records from the threads that log to the day's file through one queue and one writer
 * thread. A record passes the container filter and the rate limiter, is queued under m_mutex, and
 * is formatted and written later by writeLoop(), which takes the whole queue at a time and does
 * its file writes without the lock. Closing and flushing wait until the queue is empty and the
 * batch is written, which keeps the file handle valid for the writer. Call init() before logging:
 * without an open file, lines are dropped.
 */
#include "core/logging/logger_manager.h"

#include "core/logging/logger.h"
#include "core/util/app_paths.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>

#include <cstdio>
#include <utility>

namespace kvr {

namespace {
// The state container's own logger; its records are not written.
const QString kContainerLoggerName = QStringLiteral("Container");

QString readableSize(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
}
} // namespace

LoggerManager &LoggerManager::instance()
{
    static LoggerManager manager;
    return manager;
}

QString LoggerManager::fileNameFor(const QDate &day)
{
    return QStringLiteral("kvr-app-%1-%2-%3.log").arg(day.year()).arg(day.month()).arg(day.day());
}

LoggerManager::~LoggerManager()
{
    {
        std::unique_lock lock(m_mutex);
        closeLocked(lock);
        // The file is closed by now, so enqueue() drops any later line and cannot start the writer
        // again.
        m_stop = true;
    }
    m_wake.notify_all();
    m_urgent.notify_all();
    if (m_writer.joinable())
        m_writer.join();
}

void LoggerManager::init(const QDate &today)
{
    std::unique_lock lock(m_mutex);
    // A repeated init() first writes the waiting lines to the file they were meant for.
    closeLocked(lock);
    m_logDir = AppPaths::appSupportDir() + QStringLiteral("/kvr/log");
    const QString name = fileNameFor(today);
    m_logFile = m_logDir + QLatin1Char('/') + name;
    if (!QDir().mkpath(m_logDir)) {
        std::fprintf(stderr, "init log error: cannot create %s\n", qPrintable(m_logDir));
        return;
    }
    m_file = std::fopen(QFile::encodeName(m_logFile).constData(), "ae");
    if (!m_file) {
        std::fprintf(stderr, "init log error: cannot open %s\n", qPrintable(m_logFile));
        return;
    }
    // The day's file may already hold lines from an earlier run; the size limit must count them.
    std::fseek(m_file, 0, SEEK_END);
    m_fileBytes = std::ftell(m_file);
    // The day's file, and its earlier part when it grew past its size.
    const QString earlierPart = QFileInfo(previousPartOf(m_logFile)).fileName();
    const auto entries =
        QDir(m_logDir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == name || (entry.fileName() == earlierPart && entry.isFile() && !entry.isSymLink()))
            continue;
        // A link to a folder is removed as a link, so nothing behind it is deleted.
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                 : QFile::remove(entry.filePath());
        if (!removed)
            std::fprintf(stderr, "init log error: cannot delete %s\n", qPrintable(entry.filePath()));
    }
}

void LoggerManager::attachRecordWriter()
{
    // Listener ids start at 1, so 0 means not attached.
    if (m_listenerId)
        return;
    m_listenerId = Logger::addListener([this](const LogRecord &record) { writeRecord(record); });
}

void LoggerManager::writeRecord(const LogRecord &record)
{
    if (record.loggerName == kContainerLoggerName)
        return;
    // The key joins name and level, as in "HTTP INFO", so a flood of one level leaves the others
    // their own allowance.
    const LogRateLimiter::Verdict verdict =
        m_limiter.admit(record.loggerName + QLatin1Char(' ') + logLevelName(record.level));
    if (!verdict.write)
        return;
    // The notice takes no token itself and goes ahead of the line that was let through.
    if (verdict.leftOut > 0)
        enqueue({LogRecord{record.time, record.level, record.loggerName, leftOutMessage(verdict.leftOut), {}, {}}, {}});
    if (!record.error.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(record.error));
    if (!record.stackTrace.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(record.stackTrace));
    enqueue({record, {}});
}

void LoggerManager::addLog(const QString &line) { enqueue({std::nullopt, line}); }

void LoggerManager::enqueue(Pending pending)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_file)
            return;
        // The thread starts with the first line; m_mutex keeps two callers from both starting it.
        if (!m_writer.joinable())
            m_writer = std::thread([this] { writeLoop(); });
        m_pending.append(std::move(pending));
    }
    m_wake.notify_one();
}

void LoggerManager::flush()
{
    std::unique_lock lock(m_mutex);
    drainLocked(lock);
}

void LoggerManager::drainLocked(std::unique_lock<std::mutex> &lock)
{
    // A count, not a flag, because several threads may be waiting for a flush at once.
    ++m_flushWanted;
    m_urgent.notify_all();
    // Both conditions count: the queue empties as soon as the writer takes a batch, before the
    // lines are in the file.
    m_drained.wait(lock, [this] { return !m_writer.joinable() || (m_pending.isEmpty() && !m_writing); });
    --m_flushWanted;
}

void LoggerManager::closeLocked(std::unique_lock<std::mutex> &lock)
{
    drainLocked(lock);
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_fileBytes = 0;
    m_pending.clear();
}

// Called with m_mutex held. The file is closed, renamed over any earlier part and opened afresh;
// if opening fails, m_file stays null and later lines are dropped.
void LoggerManager::startNewPartLocked()
{
    std::fclose(m_file);
    const QByteArray current = QFile::encodeName(m_logFile);
    std::rename(current.constData(), QFile::encodeName(previousPartOf(m_logFile)).constData());
    m_file = std::fopen(current.constData(), "ae");
    m_fileBytes = 0;
    if (!m_file)
        std::fprintf(stderr, "log error: cannot open %s\n", qPrintable(m_logFile));
}

void LoggerManager::writeLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_pending.isEmpty(); });
        if (m_pending.isEmpty())
            break; // stopping, nothing left
        // Lines come in bursts (a request and its answer, a file after
        // another): gather them for a moment. Meanwhile nobody waits on
        // m_wake, so adding a line wakes no thread; flush() and stopping
        // cut the moment short.
        m_urgent.wait_for(lock, kGatherTime, [this] { return m_stop || m_flushWanted > 0; });
        // Taking the whole queue lets callers go on adding while this batch is written unlocked.
        const QList<Pending> batch = std::exchange(m_pending, QList<Pending>());
        m_writing = true;
        lock.unlock();
        QByteArray bytes;
        // Writes what gathered in `bytes`; before a line that would take the
        // file past its size, the file is moved aside first.
        const auto write = [&] {
            if (bytes.isEmpty())
                return;
            std::unique_lock fileLock(m_mutex);
            std::FILE *file = m_file; // stays open while m_writing: closing drains first
            fileLock.unlock();
            if (file) {
                std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
                std::fflush(file);
                m_fileBytes += bytes.size();
            }
            bytes.clear();
        };
        const auto append = [&](const QString &text) {
            const QByteArray line = text.toUtf8() + '\n';
            // If 8,388,600 bytes are in the file or gathered, a 20-byte line passes the limit of
            // 8,388,608 and starts a new part. A single line over the limit still goes whole into
            // an empty file.
            if (m_fileBytes + bytes.size() + line.size() > kMaxFileBytes && m_fileBytes + bytes.size() > 0) {
                // What has gathered belongs to the old part, so it is written before the move.
                write();
                std::unique_lock fileLock(m_mutex);
                if (m_file)
                    startNewPartLocked();
            }
            bytes += line;
        };
        for (const Pending &pending : batch) {
            if (!pending.record) {
                append(pending.line);
                continue;
            }
            append(formatLogLine(*pending.record));
            // The error text often quotes what a peer sent; the stack trace
            // is this process's own and keeps its lines.
            if (!pending.record->error.isEmpty())
                append(escapeControlCharacters(pending.record->error));
            if (!pending.record->stackTrace.isEmpty())
                append(pending.record->stackTrace);
        }
        write();
        lock.lock();
        m_writing = false;
        m_drained.notify_all();
    }
    m_drained.notify_all();
}

QList<LogFile> LoggerManager::getAllLogs() const
{
    QList<LogFile> files;
    QDirIterator it(m_logDir, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QLocale locale;
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        files.append({info.fileName(), info.filePath(), info.absolutePath(),
                      locale.toString(info.lastModified().date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                          info.lastModified().time().toString(QStringLiteral("HH:mm:ss")),
                      readableSize(info.size())});
    }
    return files;
}

void LoggerManager::shutdownForTests()
{
    {
        std::unique_lock lock(m_mutex);
        closeLocked(lock);
    }
    // Done after m_mutex is released: a logging thread holds the listener mutex while it takes
    // m_mutex, so the opposite order here could deadlock.
    if (m_listenerId)
        Logger::removeListener(m_listenerId);
    m_listenerId = 0;
}

} // namespace kvr
