/*
 * Defines the message table, built once on first use and consulted for creating it, checking
 * writes and converting its date-time.
 */
#include "database/tables/local_msg_data_tb.h"

namespace kvr {

const TableDef &LocalMsgDataTb::def()
{
    // The six values taken by LocalMsgDataTbCompanion::insert are exactly the columns here that
    // have no default, no NULL and no generated id; another such column would make those inserts
    // fail the integrity check. timestamp must stay a millisecond column, since otherwise a stored
    // 1500 would be read as 1500 seconds instead of 1.5.
    static const TableDef table{
        QStringLiteral("local_msg_data_tb"),
        {
            idColumn(),
            textColumn(QStringLiteral("msg_id")).unique().bounded(),
            integerColumn(QStringLiteral("msg_type")),
            integerColumn(QStringLiteral("source_type")).withDefault(QStringLiteral("0")),
            textColumn(QStringLiteral("msg_data")),
            textColumn(QStringLiteral("sender_device_id")).withDefault(QStringLiteral("''")),
            textColumn(QStringLiteral("receiver_device_id")).withDefault(QStringLiteral("'all'")),
            textColumn(QStringLiteral("chat_search_key")).withDefault(QStringLiteral("'all'")),
            dateTimeMsColumn(QStringLiteral("timestamp")),
            integerColumn(QStringLiteral("user_id")),
            integerColumn(QStringLiteral("status")),
            textColumn(QStringLiteral("fail_reason")).null(),
            booleanColumn(QStringLiteral("whole_second")).withDefault(QStringLiteral("0")),
            integerColumn(QStringLiteral("cloud_order")).withDefault(QStringLiteral("0")),
        }};
    return table;
}

} // namespace kvr
