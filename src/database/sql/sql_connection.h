#pragma once

#include "database/sql/sql_statement.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>
#include <utility>

struct sqlite3;

namespace kvr {

// Column names with the values to write, in order.
using ColumnValues = QList<QPair<QString, SqlValue>>;

// One open SQLite connection. Used only on the database thread; every value
// reaches SQL as a bound parameter.
class SqlConnection {
public:
    // Opens the file, creating it when missing.
    explicit SqlConnection(const QString &path);
    ~SqlConnection();
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;

    sqlite3 *handle() const { return m_db; }

    // Runs one statement to its end and answers the number of rows it changed.
    int execute(const QString &sql, const QList<SqlValue> &params = {});
    // The first column of the first row as an integer; nullopt without a row.
    std::optional<qint64> scalar(const QString &sql, const QList<SqlValue> &params = {});
    // Inserts one row and answers its rowid.
    qint64 insert(const QString &table, const ColumnValues &values);
    // Sets the given columns on the rows matching `where`; answers the rows changed.
    int update(const QString &table, const ColumnValues &values, const QString &where,
               const QList<SqlValue> &whereParams);

    // Reads rows with `read(statement)` for each one.
    template <class Row, class Read>
    QList<Row> select(const QString &sql, const QList<SqlValue> &params, Read read)
    {
        SqlStatement st(m_db, sql, &m_statements);
        st.bindAll(params);
        QList<Row> rows;
        while (st.step())
            rows.append(read(st));
        return rows;
    }

    // Runs `work` inside one transaction: committed when it returns, rolled
    // back when it throws.
    template <class Work>
    auto transaction(Work &&work)
    {
        begin();
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                commit();
            } else {
                auto result = work();
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

private:
    void begin();
    void commit();
    void rollback() noexcept;

    sqlite3 *m_db = nullptr;
    SqlStatementCache m_statements; // finalized before the connection closes
};

} // namespace kvr
