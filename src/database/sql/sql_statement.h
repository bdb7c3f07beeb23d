#pragma once

#include "database/sql/sql_value.h"

#include <QHash>
#include <QList>

struct sqlite3;
struct sqlite3_stmt;

namespace kvr {

// Prepared statements of one connection kept for reuse, by SQL text: the
// same few statements run once per transferred file, and preparing one
// costs more than running it.
class SqlStatementCache {
public:
    SqlStatementCache() = default;
    ~SqlStatementCache();
    SqlStatementCache(const SqlStatementCache &) = delete;
    SqlStatementCache &operator=(const SqlStatementCache &) = delete;

    // A kept statement for the text, taken out of the cache, or null.
    sqlite3_stmt *take(const QString &sql);
    // Keeps a reset statement; finalizes it when the cache is full or already
    // holds one for the text.
    void give(const QString &sql, sqlite3_stmt *statement);
    void clear();

private:
    static constexpr int kCapacity = 64;
    QHash<QString, sqlite3_stmt *> m_statements;
};

// One prepared statement of a connection. Parameters are bound by position;
// result columns are read by index or by name.
class SqlStatement {
public:
    // With a cache, a kept statement is reused and goes back to it after use.
    SqlStatement(sqlite3 *db, const QString &sql, SqlStatementCache *cache = nullptr);
    ~SqlStatement();
    SqlStatement(const SqlStatement &) = delete;
    SqlStatement &operator=(const SqlStatement &) = delete;

    void bind(int index, const SqlValue &value); // index counts from 1
    void bindAll(const QList<SqlValue> &values);
    // Runs to the next row; false when the statement is done.
    bool step();

    // Index of a result column by name; -1 when there is none.
    int columnIndex(const QString &name);
    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;

private:
    [[noreturn]] void fail(const QString &what) const;

    sqlite3 *m_db;
    SqlStatementCache *m_cache;
    sqlite3_stmt *m_stmt = nullptr;
    QString m_sql;
    QHash<QString, int> m_columns;
};

} // namespace kvr
