/*
 * Describes the drive transfer table to the database layer: its name and one column for each field
 * of PanLocalEntityTbData, in the same order.
 */
#include "database/tables/pan_local_entity_tb.h"

namespace kvr {

const TableDef &PanLocalEntityTb::def()
{
    // Built on the first call and shared by later ones, so the returned reference stays good until
    // the program ends. An insert that leaves out is_upload or under_way gets 0, the false that a
    // new PanLocalEntityTbData also starts with.
    static const TableDef table{QStringLiteral("pan_local_entity_tb"),
                                {
                                    idColumn(),
                                    textColumn(QStringLiteral("file_name")),
                                    textColumn(QStringLiteral("file_type")),
                                    integerColumn(QStringLiteral("file_size")),
                                    textColumn(QStringLiteral("webdav_client_id")),
                                    textColumn(QStringLiteral("pan_path")),
                                    textColumn(QStringLiteral("local_path")),
                                    dateTimeColumn(QStringLiteral("timestamp")),
                                    booleanColumn(QStringLiteral("is_upload")).withDefault(QStringLiteral("0")),
                                    booleanColumn(QStringLiteral("under_way")).withDefault(QStringLiteral("0")),
                                    textColumn(QStringLiteral("upload_leftover")).withDefault(QStringLiteral("''")),
                                }};
    return table;
}

} // namespace kvr
