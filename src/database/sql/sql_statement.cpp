/*
 * Prepares, binds and steps SQL statements, and keeps compiled ones for reuse under their exact
 * SQL text. A statement has one owner at a time: the constructor takes it out of the cache, and
 * the destructor resets it and gives it back. Failures are thrown as DatabaseError with SQLite's
 * message.
 */
#include "database/sql/sql_statement.h"

#include <sqlite3.h>

namespace kvr {

SqlStatementCache::~SqlStatementCache() { clear(); }

// Taking removes the entry, so a second use of the same SQL while the first is still running
// prepares its own statement.
sqlite3_stmt *SqlStatementCache::take(const QString &sql) { return m_statements.take(sql); }

void SqlStatementCache::give(const QString &sql, sqlite3_stmt *statement)
{
    // When two of the same text come back, the second is finalized; so is any that finds the cache
    // full.
    if (m_statements.size() >= kCapacity || m_statements.contains(sql)) {
        sqlite3_finalize(statement);
        return;
    }
    m_statements.insert(sql, statement);
}

void SqlStatementCache::clear()
{
    for (sqlite3_stmt *statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
    // Emptied so that a later clear(), such as the destructor's, does not finalize the same
    // pointers again.
    m_statements.clear();
}

SqlStatement::SqlStatement(sqlite3 *db, const QString &sql, SqlStatementCache *cache)
    : m_db(db), m_cache(cache), m_sql(sql)
{
    if (m_cache && (m_stmt = m_cache->take(sql)))
        return;
    const QByteArray text = sql.toUtf8();
    const unsigned flags = m_cache ? SQLITE_PREPARE_PERSISTENT : 0;
    // Only the first statement of the text is compiled; anything after it is ignored.
    if (sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), flags, &m_stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        fail(QStringLiteral("prepare"));
    }
}

SqlStatement::~SqlStatement()
{
    if (!m_cache || !m_stmt) {
        sqlite3_finalize(m_stmt);
        return;
    }
    // Reset before it is kept, so that it holds no lock and no bound text.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_cache->give(m_sql, m_stmt);
}

void SqlStatement::fail(const QString &what) const
{
    throw DatabaseError(QStringLiteral("%1 failed: %2 (code %3)")
                            .arg(what, QString::fromUtf8(sqlite3_errmsg(m_db)))
                            .arg(sqlite3_extended_errcode(m_db)));
}

void SqlStatement::bind(int index, const SqlValue &value)
{
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value)) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else if (const auto *i = std::get_if<qint64>(&value)) {
        rc = sqlite3_bind_int64(m_stmt, index, *i);
    } else if (const auto *d = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(m_stmt, index, *d);
    } else {
        const QByteArray utf8 = std::get<QString>(value).toUtf8();
        // TRANSIENT makes SQLite copy the text, because utf8 is gone at the end of this block.
        rc = sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK)
        fail(QStringLiteral("bind"));
}

void SqlStatement::bindAll(const QList<SqlValue> &values)
{
    for (int i = 0; i < values.size(); ++i)
        bind(i + 1, values[i]);
}

bool SqlStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(QStringLiteral("statement"));
}

int SqlStatement::columnIndex(const QString &name)
{
    if (m_columns.isEmpty()) {
        const int count = sqlite3_column_count(m_stmt);
        // The map is filled on the first look-up. Where two columns share a name the later one
        // wins, and an unknown name gives -1.
        for (int i = 0; i < count; ++i)
            m_columns.insert(QString::fromUtf8(sqlite3_column_name(m_stmt, i)), i);
    }
    return m_columns.value(name, -1);
}

bool SqlStatement::isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

qint64 SqlStatement::int64(int column) const { return sqlite3_column_int64(m_stmt, column); }

double SqlStatement::real(int column) const { return sqlite3_column_double(m_stmt, column); }

QString SqlStatement::text(int column) const
{
    // The text must be fetched before its size, as this call may convert the value to UTF-8. NULL
    // becomes a null QString.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

} // namespace kvr
