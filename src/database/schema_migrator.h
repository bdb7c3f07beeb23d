#pragma once

#include "database/sql/sql_connection.h"
#include "database/sql/table_def.h"

namespace kvr {

// The seven tables in the order they are created.
QList<const TableDef *> allSchemaEntities();

// Brings a freshly opened file to schema version 18.
//
// A new file (version 0) gets the seven tables; an older file runs the upgrade
// steps for its version. All of it, with the new version, is one transaction,
// and each step first looks whether its table or column is already there, so
// a file left half-upgraded by an interrupted run finishes on the next open.
// A file newer than 12 is left as it is.
class SchemaMigrator {
public:
    explicit SchemaMigrator(SqlConnection &db) : m_db(db) {}

    void migrate();
    int userVersion();

private:
    void createAll();
    void upgrade(int from);
    void createIndexes();
    void createTable(const TableDef &table);
    void addColumn(const TableDef &table, const ColumnDef &column);
    bool hasColumn(const QString &table, const QString &column);

    SqlConnection &m_db;
};

} // namespace kvr
