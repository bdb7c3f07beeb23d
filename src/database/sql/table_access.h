#pragma once

// Generic reading and writing of a table's rows. A table type `Tb` gives
// `Tb::Row` (one field per column), `Tb::Companion` (one optional value per
// column) and `Tb::def()`; a field named in lower camel case maps to the
// column of the same name in snake case (msgId -> msg_id).

#include "model/record/record.h"
#include "database/database_error.h"
#include "database/sql/sql_connection.h"
#include "database/sql/table_def.h"

#include <QDateTime>

namespace kvr {

// "msgId" -> "msg_id", "base64Encoded" -> "base64_encoded".
QString columnNameOf(const char *fieldName);

namespace detail {

template <class T>
struct IsNestedOptional : std::false_type {};
template <class T>
struct IsNestedOptional<std::optional<std::optional<T>>> : std::true_type {};

inline void readValue(const SqlStatement &st, int c, qint64 &out) { out = st.int64(c); }
inline void readValue(const SqlStatement &st, int c, int &out) { out = int(st.int64(c)); }
inline void readValue(const SqlStatement &st, int c, bool &out) { out = st.int64(c) != 0; }
inline void readValue(const SqlStatement &st, int c, double &out) { out = st.real(c); }
inline void readValue(const SqlStatement &st, int c, QString &out) { out = st.text(c); }
// Stored as whole seconds, or milliseconds where the column says so; read
// back as the local time of that instant.
inline void readValue(const SqlStatement &st, int c, QDateTime &out, bool milliseconds = false)
{
    out = milliseconds ? QDateTime::fromMSecsSinceEpoch(st.int64(c)) : QDateTime::fromSecsSinceEpoch(st.int64(c));
}

template <class T>
void readColumn(const SqlStatement &st, int c, T &out, const TableDef *table, const QString &column)
{
    if constexpr (std::is_same_v<T, QDateTime>)
        readValue(st, c, out, table && table->inMilliseconds(column));
    else
        readValue(st, c, out);
}

template <class T>
SqlValue columnValue(const T &value, const TableDef *table, const QString &column)
{
    if constexpr (std::is_same_v<T, QDateTime>) {
        if (table && table->inMilliseconds(column))
            return toSqlMilliseconds(value);
    }
    return toSqlValue(value);
}

} // namespace detail

// Maps the current result row to a row record by column name. A NOT NULL
// field that comes back NULL is an error. `table` tells which date-times
// are kept in milliseconds; without it every one is whole seconds.
template <DescribedRecord Row>
Row readRow(SqlStatement &st, const TableDef *table = nullptr)
{
    Row row{};
    boost::mp11::mp_for_each<boost::describe::describe_members<Row, boost::describe::mod_public>>([&](auto d) {
        const QString column = columnNameOf(d.name);
        const int index = st.columnIndex(column);
        if (index < 0)
            throw DatabaseError(QStringLiteral("result has no column %1").arg(column));
        auto &field = row.*d.pointer;
        using Field = std::remove_cvref_t<decltype(field)>;
        if constexpr (IsOptional<Field>::value) {
            if (st.isNull(index)) {
                field.reset();
            } else {
                typename Field::value_type value{};
                detail::readColumn(st, index, value, table, column);
                field = std::move(value);
            }
        } else {
            if (st.isNull(index))
                throw DatabaseError(QStringLiteral("column %1 is NULL").arg(column));
            detail::readColumn(st, index, field, table, column);
        }
    });
    return row;
}

// The present values of a companion with their column names, in field order.
// A present value of a NULL column may be empty; it is written as NULL.
// `table` tells which date-times are kept in milliseconds.
template <DescribedRecord Companion>
ColumnValues toColumns(const Companion &companion, const TableDef *table = nullptr)
{
    ColumnValues values;
    boost::mp11::mp_for_each<boost::describe::describe_members<Companion, boost::describe::mod_public>>([&](auto d) {
        const auto &field = companion.*d.pointer;
        if (field) {
            const QString column = columnNameOf(d.name);
            values.append({column, detail::columnValue(*field, table, column)});
        }
    });
    return values;
}

// Inserts a companion after the integrity check; answers the new row id.
template <class Tb>
qint64 insertRow(SqlConnection &db, const typename Tb::Companion &companion)
{
    const ColumnValues values = toColumns(companion, &Tb::def());
    Tb::def().validateIntegrity(values, true);
    return db.insert(Tb::def().name, values);
}

// Writes the present values of a companion on the rows matching `where`.
template <class Tb>
int updateRows(SqlConnection &db, const typename Tb::Companion &companion, const QString &where,
               const QList<SqlValue> &params)
{
    const ColumnValues values = toColumns(companion, &Tb::def());
    Tb::def().validateIntegrity(values, false);
    return db.update(Tb::def().name, values, where, params);
}

// "SELECT * FROM table <rest>" with the rows mapped.
template <class Tb>
QList<typename Tb::Row> selectRows(SqlConnection &db, const QString &rest, const QList<SqlValue> &params = {})
{
    return db.select<typename Tb::Row>(QStringLiteral("SELECT * FROM %1 %2").arg(Tb::def().name, rest), params,
                                       [](SqlStatement &st) { return readRow<typename Tb::Row>(st, &Tb::def()); });
}

// One row or none; more than one is an error.
template <class Tb>
std::optional<typename Tb::Row> selectOneRow(SqlConnection &db, const QString &rest, const QList<SqlValue> &params = {})
{
    const auto rows = selectRows<Tb>(db, rest + QStringLiteral(" LIMIT 2"), params);
    if (rows.size() > 1)
        throw DatabaseError(QStringLiteral("Expected exactly one result, but found more than one!"));
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

// "DELETE FROM table WHERE <where>"; answers the rows deleted.
template <class Tb>
int deleteRows(SqlConnection &db, const QString &where, const QList<SqlValue> &params = {})
{
    return db.execute(QStringLiteral("DELETE FROM %1 WHERE %2").arg(Tb::def().name, where), params);
}

} // namespace kvr
