#pragma once

#include "database/sql/sql_connection.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kvr {

// One column of a table: its SQL type, nullability, default literal,
// constraints and, for some texts, the length bound of 6 to 255 characters.
struct ColumnDef {
    QString name;
    QString type; // INTEGER, TEXT or REAL
    bool nullable = false;
    QString defaultValue; // an SQL literal; empty for none
    QStringList constraints;
    bool lengthBound = false;
    // A date-time kept as milliseconds since the epoch (else whole seconds).
    bool milliseconds = false;

    // "name TYPE NOT NULL DEFAULT x CONSTRAINT ..."
    QString definition() const;
    bool isAutoId() const;

    ColumnDef null() const;
    ColumnDef withDefault(const QString &literal) const;
    ColumnDef unique() const;
    ColumnDef bounded() const;
};

ColumnDef idColumn(const QString &name = QStringLiteral("id"));
ColumnDef integerColumn(const QString &name);
ColumnDef textColumn(const QString &name);
ColumnDef realColumn(const QString &name);
// Whole seconds since the epoch.
ColumnDef dateTimeColumn(const QString &name);
// Milliseconds since the epoch: a time another system gives to the millisecond.
ColumnDef dateTimeMsColumn(const QString &name);
// 0 or 1, with a CHECK of its own name.
ColumnDef booleanColumn(const QString &name);

// A table: its name and its columns in declaration order.
struct TableDef {
    QString name;
    QList<ColumnDef> columns;

    // "CREATE TABLE IF NOT EXISTS name (col, col, ...);"
    QString createStatement() const;
    const ColumnDef &column(const QString &columnName) const;
    // Whether the column is a date-time kept in milliseconds.
    bool inMilliseconds(const QString &columnName) const;

    // Refuses a write before it reaches SQL: on insert every NOT NULL column
    // without a default must be given; every given value must be acceptable
    // (not NULL for a NOT NULL column, within the length bound).
    void validateIntegrity(const ColumnValues &values, bool inserting) const;
};

} // namespace kvr
