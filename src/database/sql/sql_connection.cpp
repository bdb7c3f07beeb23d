/*
 * Wraps one SQLite connection and builds the INSERT and UPDATE texts for it. Writes go through
 * execute(), which takes a statement from the cache or prepares it, binds, steps to the end and
 * gives it back when the SqlStatement is destroyed.
 */
#include "database/sql/sql_connection.h"

#include <QStringList>

#include <sqlite3.h>

namespace kvr {

SqlConnection::SqlConnection(const QString &path)
{
    // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use it at
    // once.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed
        // here, since the destructor does not run after a throwing constructor.
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw DatabaseError(QStringLiteral("cannot open the database file: %1").arg(message));
    }
    sqlite3_extended_result_codes(m_db, 1);
}

SqlConnection::~SqlConnection()
{
    m_statements.clear();
    sqlite3_close_v2(m_db);
}

int SqlConnection::execute(const QString &sql, const QList<SqlValue> &params)
{
    SqlStatement st(m_db, sql, &m_statements);
    st.bindAll(params);
    while (st.step()) {}
    // Meaningful after INSERT, UPDATE or DELETE only; other statements leave SQLite's previous
    // count standing.
    return sqlite3_changes(m_db);
}

std::optional<qint64> SqlConnection::scalar(const QString &sql, const QList<SqlValue> &params)
{
    SqlStatement st(m_db, sql, &m_statements);
    st.bindAll(params);
    if (!st.step())
        return std::nullopt;
    // A NULL in the column reads as 0, so nullopt means only that there was no row.
    return st.int64(0);
}

qint64 SqlConnection::insert(const QString &table, const ColumnValues &values)
{
    // SQLite does not accept an empty column list, hence the separate form.
    if (values.isEmpty()) {
        execute(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table));
        return sqlite3_last_insert_rowid(m_db);
    }
    QStringList names;
    QStringList marks;
    QList<SqlValue> params;
    for (const auto &[name, value] : values) {
        names << name;
        marks << QStringLiteral("?");
        params << value;
    }
    execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
            params);
    return sqlite3_last_insert_rowid(m_db);
}

int SqlConnection::update(const QString &table, const ColumnValues &values, const QString &where,
                          const QList<SqlValue> &whereParams)
{
    if (values.isEmpty())
        return 0;
    QStringList sets;
    QList<SqlValue> params;
    for (const auto &[name, value] : values) {
        sets << name + QStringLiteral(" = ?");
        params << value;
    }
    // Marks are numbered from left to right, so the SET values must come before those of the WHERE
    // clause.
    params << whereParams;
    return execute(QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, sets.join(QStringLiteral(", ")), where),
                   params);
}

// IMMEDIATE asks for the write lock at the start, so a conflict with another writer shows here and
// not halfway through the work.
void SqlConnection::begin() { execute(QStringLiteral("BEGIN IMMEDIATE")); }

void SqlConnection::commit() { execute(QStringLiteral("COMMIT")); }

void SqlConnection::rollback() noexcept
{
    // SQLite may already have rolled back on its own (a full disk, say).
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace kvr
