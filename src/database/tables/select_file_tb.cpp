/*
 * Describes the outbox table, an id and two text columns in the field order of SelectFileTbData,
 * built once on the first call.
 */
#include "database/tables/select_file_tb.h"

namespace kvr {

const TableDef &SelectFileTb::def()
{
    static const TableDef table{QStringLiteral("select_file_tb"),
                                {
                                    idColumn(),
                                    textColumn(QStringLiteral("file_name")),
                                    textColumn(QStringLiteral("file_path")),
                                }};
    return table;
}

} // namespace kvr
