/*
 * Defines the clipboard history columns, built once on the first call and shared by reference
 * afterwards. Only the id is filled in by the database, so an insert must supply the other four.
 */
#include "database/tables/clipboard_content_tb.h"

namespace kvr {

const TableDef &ClipboardContentTb::def()
{
    static const TableDef table{QStringLiteral("clipboard_content_tb"),
                                {
                                    idColumn(),
                                    textColumn(QStringLiteral("content")),
                                    dateTimeColumn(QStringLiteral("create_time")),
                                    textColumn(QStringLiteral("sender")),
                                    booleanColumn(QStringLiteral("base64_encoded")),
                                }};
    return table;
}

} // namespace kvr
