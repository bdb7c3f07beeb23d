#include "database/app_database.h"

#include "core/logging/logger.h"
#include "core/util/app_paths.h"
#include "core/util/thread_handover.h"
#include "database/schema_migrator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <mutex>

#include <sqlite3.h>

namespace kvr {

static const Logger log("database");

namespace {

// SQLite's temporary files go to the platform's temporary folder.
void setSqliteTempDirectory(const QString &dir)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const QByteArray path = QDir::toNativeSeparators(dir).toUtf8();
    if (sqlite3_temp_directory && path == sqlite3_temp_directory)
        return;
    char *old = sqlite3_temp_directory;
    sqlite3_temp_directory = sqlite3_mprintf("%s", path.constData());
    sqlite3_free(old);
}

} // namespace

AppDatabase::AppDatabase() : AppDatabase(QString()) {}

AppDatabase::AppDatabase(const QString &path)
    : m_mainContext(std::make_unique<QObject>()), m_thread(std::make_unique<DatabaseThread>())
{
    if (!path.isEmpty())
        m_path = path;
    if (auto *app = QCoreApplication::instance(); app && m_mainContext->thread() != app->thread())
        m_mainContext->moveToThread(app->thread());
}

AppDatabase::~AppDatabase()
{
    m_thread->post([this] { m_connection.reset(); });
    m_thread.reset();
}

void AppDatabase::submit(Work work, Failure failure)
{
    m_thread->post([this, work = std::move(work), failure = std::move(failure)] {
        std::exception_ptr error;
        try {
            deliver(work(connection()));
            return;
        } catch (const DatabaseError &) {
            error = std::current_exception();
        } catch (const std::exception &e) {
            error = std::make_exception_ptr(DatabaseError(e.what()));
        } catch (...) {
            error = std::make_exception_ptr(DatabaseError("unknown database failure"));
        }
        deliver([failure, error] { failure(error); });
    });
}

void AppDatabase::deliver(Delivery delivery)
{
    QMetaObject::invokeMethod(m_mainContext.get(), HandedOver(std::move(delivery)), Qt::QueuedConnection);
}

SqlConnection &AppDatabase::connection()
{
    if (m_connection)
        return *m_connection;
    const QString path = m_path ? *m_path : QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("kvr.db"));
    log.info(QStringLiteral("database localtion: File: '%1'").arg(QFileInfo(path).absoluteFilePath()));
    setSqliteTempDirectory(AppPaths::tempDir());
    auto connection = std::make_unique<SqlConnection>(path);
    // Write-ahead logging with NORMAL sync: a commit appends to the log without
    // waiting for the disk, and a crash can lose at most the last commits,
    // never corrupt the file.
    connection->execute(QStringLiteral("PRAGMA journal_mode=WAL"));
    connection->execute(QStringLiteral("PRAGMA synchronous=NORMAL"));
    // A failed open or upgrade leaves no connection; the next statement tries again.
    SchemaMigrator(*connection).migrate();
    m_connection = std::move(connection);
    return *m_connection;
}

} // namespace kvr
