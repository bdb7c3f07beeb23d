/*
 * Defines the table of files with their transfer state, built once on first use. Its names must
 * match the snake-case form of the row's fields, or readRow throws.
 */
#include "database/tables/local_file_msg_tb.h"

namespace kvr {

const TableDef &LocalFileMsgTb::def()
{
    // put_url and file_handle_state may be NULL. The default 0 applies only when file_handle_state
    // is left out of an insert; a companion value that is present but empty stores NULL instead.
    static const TableDef table{
        QStringLiteral("local_file_msg_tb"),
        {
            idColumn(),
            textColumn(QStringLiteral("file_id")).unique().bounded(),
            textColumn(QStringLiteral("msg_id")).bounded(),
            textColumn(QStringLiteral("file_name")),
            integerColumn(QStringLiteral("file_type")),
            integerColumn(QStringLiteral("file_size")),
            booleanColumn(QStringLiteral("no_wait")),
            integerColumn(QStringLiteral("max_download_times")).withDefault(QStringLiteral("10")),
            textColumn(QStringLiteral("get_url")),
            textColumn(QStringLiteral("put_url")).null(),
            textColumn(QStringLiteral("file_local_path")),
            booleanColumn(QStringLiteral("is_upload")),
            realColumn(QStringLiteral("percent")),
            integerColumn(QStringLiteral("file_handle_state")).null().withDefault(QStringLiteral("0")),
            textColumn(QStringLiteral("file_handle_msg")),
        }};
    return table;
}

} // namespace kvr
