#include "core/logging/logger_manager.h"

#include "core/logging/logger.h"
#include "core/util/app_paths.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>

#include <cstdio>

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

void LoggerManager::init(const QDate &today)
{
    QMutexLocker lock(&m_mutex);
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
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
    const auto entries = QDir(m_logDir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == name)
            continue;
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                 : QFile::remove(entry.filePath());
        if (!removed)
            std::fprintf(stderr, "init log error: cannot delete %s\n", qPrintable(entry.filePath()));
    }
}

void LoggerManager::attachRecordWriter()
{
    if (m_listenerId)
        return;
    m_listenerId = Logger::addListener([this](const LogRecord &record) { writeRecord(record); });
}

void LoggerManager::writeRecord(const LogRecord &record)
{
    if (record.loggerName == kContainerLoggerName)
        return;
    addLog(formatLogLine(record));
    if (!record.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(record.error));
        addLog(record.error);
    }
    if (!record.stackTrace.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(record.stackTrace));
        addLog(record.stackTrace);
    }
}

void LoggerManager::addLog(const QString &line)
{
    QMutexLocker lock(&m_mutex);
    if (!m_file)
        return;
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_file);
    std::fflush(m_file);
}

QList<LogFile> LoggerManager::getAllLogs() const
{
    QList<LogFile> files;
    QDirIterator it(m_logDir, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QLocale locale;
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        files.append({info.fileName(), info.filePath(),
                      locale.toString(info.lastModified().date(), QLocale::ShortFormat) + QLatin1Char(' ')
                          + info.lastModified().time().toString(QStringLiteral("HH:mm:ss")),
                      readableSize(info.size())});
    }
    return files;
}

void LoggerManager::shutdownForTests()
{
    QMutexLocker lock(&m_mutex);
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    if (m_listenerId)
        Logger::removeListener(m_listenerId);
    m_listenerId = 0;
}

} // namespace kvr
