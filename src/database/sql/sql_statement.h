#pragma once

#include "database/sql/sql_value.h"

#include <QHash>
#include <QList>

struct sqlite3;
struct sqlite3_stmt;

namespace kvr {

// One prepared statement of a connection. Parameters are bound by position;
// result columns are read by index or by name.
class SqlStatement {
public:
    SqlStatement(sqlite3 *db, const QString &sql);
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
    sqlite3_stmt *m_stmt = nullptr;
    QString m_sql;
    QHash<QString, int> m_columns;
};

} // namespace kvr
