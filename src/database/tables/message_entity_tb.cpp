/*
 * Defines the message entity table, whose generated key is entity_id, while id is an ordinary text
 * that each insert must supply. The definition is built once on the first call, and every later
 * call returns the same object.
 */
#include "database/tables/message_entity_tb.h"

namespace kvr {

const TableDef &MessageEntityTb::def()
{
    // No unique constraint covers id, so the table itself accepts several rows with the same one.
    // timestamp holds whole seconds, so a time written with a fraction comes back without it. Only
    // unproven_from, fail_reason and from_stranger may be left out of an insert besides the key:
    // they become an empty text, NULL and 0. Any other column left out is refused by
    // validateIntegrity.
    static const TableDef table{QStringLiteral("message_entity_tb"),
                                {
                                    idColumn(QStringLiteral("entity_id")),
                                    textColumn(QStringLiteral("msg_entity_type")),
                                    textColumn(QStringLiteral("id")),
                                    textColumn(QStringLiteral("file_name")),
                                    textColumn(QStringLiteral("file_type")),
                                    textColumn(QStringLiteral("media_id")),
                                    textColumn(QStringLiteral("path")),
                                    booleanColumn(QStringLiteral("saved_to_gallery")),
                                    integerColumn(QStringLiteral("file_size")),
                                    textColumn(QStringLiteral("data")),
                                    integerColumn(QStringLiteral("status")),
                                    integerColumn(QStringLiteral("message_type")),
                                    booleanColumn(QStringLiteral("base64_encoded")),
                                    textColumn(QStringLiteral("sender_alias")),
                                    textColumn(QStringLiteral("sender_device_id")),
                                    textColumn(QStringLiteral("receiver_alias")),
                                    textColumn(QStringLiteral("receiver_device_id")),
                                    dateTimeColumn(QStringLiteral("timestamp")),
                                    textColumn(QStringLiteral("unproven_from")).withDefault(QStringLiteral("''")),
                                    textColumn(QStringLiteral("fail_reason")).null(),
                                    booleanColumn(QStringLiteral("from_stranger")).withDefault(QStringLiteral("0")),
                                }};
    return table;
}

} // namespace kvr
