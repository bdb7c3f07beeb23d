#include "database/schema_migrator.h"

#include "core/logging/logger.h"
#include "database/app_database.h"
#include "database/tables/clipboard_content_tb.h"
#include "database/tables/device_setting_tb.h"
#include "database/tables/local_file_msg_tb.h"
#include "database/tables/local_msg_data_tb.h"
#include "database/tables/message_entity_tb.h"
#include "database/tables/pan_local_entity_tb.h"
#include "database/tables/select_file_tb.h"

namespace kvr {

static const Logger log("database");

QList<const TableDef *> allSchemaEntities()
{
    return {&LocalMsgDataTb::def(),  &LocalFileMsgTb::def(),   &ClipboardContentTb::def(), &DeviceSettingTb::def(),
            &MessageEntityTb::def(), &PanLocalEntityTb::def(), &SelectFileTb::def()};
}

int SchemaMigrator::userVersion() { return int(m_db.scalar(QStringLiteral("PRAGMA user_version;")).value_or(0)); }

void SchemaMigrator::migrate()
{
    const int target = AppDatabase::schemaVersion;
    const int from = userVersion();
    if (from > target) {
        log.info(QStringLiteral("schema version %1 is newer than %2, left as it is").arg(from).arg(target));
        return;
    }
    m_db.transaction([&] {
        if (from == 0)
            createAll();
        if (from < target) {
            // From 0 every step runs: on a new file each finds its work done,
            // and tables that were already there get what they lack.
            upgrade(from);
        }
        createIndexes();
        if (from != target)
            m_db.execute(QStringLiteral("PRAGMA user_version = %1;").arg(target));
    });
    if (from != target)
        log.info(QStringLiteral("schema upgraded from version %1 to %2").arg(from).arg(target));
}

void SchemaMigrator::createAll()
{
    for (const TableDef *table : allSchemaEntities())
        createTable(*table);
}

void SchemaMigrator::upgrade(int from)
{
    const TableDef &msg = LocalMsgDataTb::def();
    const TableDef &file = LocalFileMsgTb::def();
    if (from < 2)
        addColumn(msg, msg.column(QStringLiteral("sender_device_id")));
    if (from < 3) {
        // NOT NULL needs a default to be added to a table that holds rows:
        // rows from before this column get the empty text.
        addColumn(file, file.column(QStringLiteral("file_handle_msg")).withDefault(QStringLiteral("''")));
    }
    if (from < 4)
        addColumn(file, file.column(QStringLiteral("put_url")));
    if (from < 5)
        addColumn(file, file.column(QStringLiteral("file_handle_state")));
    if (from < 6) {
        createTable(ClipboardContentTb::def());
        createTable(DeviceSettingTb::def());
        createTable(MessageEntityTb::def());
        createTable(PanLocalEntityTb::def());
    }
    if (from < 8)
        createTable(SelectFileTb::def());
    if (from < 10) {
        addColumn(msg, msg.column(QStringLiteral("receiver_device_id")));
        addColumn(msg, msg.column(QStringLiteral("source_type")));
    }
    if (from < 11)
        addColumn(msg, msg.column(QStringLiteral("chat_search_key")));
    const ColumnDef wholeSecond = msg.column(QStringLiteral("whole_second"));
    if (from < 12 && !hasColumn(msg.name, QStringLiteral("fail_reason"))) {
        // Message times were whole seconds before; they are the cloud's
        // milliseconds from now on. Done together with the column of the
        // same version, so that a file never converts twice. The converted
        // rows say so: the next syncs take the cloud's millisecond for them.
        addColumn(msg, msg.column(QStringLiteral("fail_reason")));
        addColumn(msg, wholeSecond);
        m_db.execute(QStringLiteral("UPDATE local_msg_data_tb SET timestamp = timestamp * 1000, whole_second = 1;"));
    }
    if (from < 13 && !hasColumn(msg.name, wholeSecond.name)) {
        // A file of version 12 converted its rows without saying which: a
        // time of a whole second may be one of them.
        addColumn(msg, wholeSecond);
        m_db.execute(QStringLiteral("UPDATE local_msg_data_tb SET whole_second = 1 WHERE timestamp % 1000 = 0;"));
    }
    if (from < 14) {
        const TableDef &history = MessageEntityTb::def();
        addColumn(history, history.column(QStringLiteral("unproven_from")));
    }
    if (from < 15) {
        const TableDef &local = MessageEntityTb::def();
        addColumn(local, local.column(QStringLiteral("fail_reason")));
    }
    if (from < 16)
        addColumn(msg, msg.column(QStringLiteral("cloud_order")));
    if (from < 17 && !hasColumn(MessageEntityTb::def().name, QStringLiteral("from_stranger"))) {
        // Which received texts were a stranger's was not kept before: they
        // are judged as they were, by whether their sender is a stranger
        // when the strangers' texts are bounded (from_stranger set), and
        // only the texts that come from now on are judged as they arrive.
        const TableDef &history = MessageEntityTb::def();
        addColumn(history, history.column(QStringLiteral("from_stranger")));
        m_db.execute(QStringLiteral("UPDATE message_entity_tb SET from_stranger = 1 WHERE msg_entity_type = 'txt';"));
    }
    if (from < 18) {
        // A drive transfer's direction, whether it has ended and what a cut
        // upload may have left on the server; the rows before knew none of
        // it and stand as ended.
        const TableDef &pan = PanLocalEntityTb::def();
        for (const char *column : {"is_upload", "under_way", "upload_leftover"})
            addColumn(pan, pan.column(QString::fromLatin1(column)));
    }
}

void SchemaMigrator::createIndexes()
{
    // A conversation page (newest first) and the history look-up by message id.
    m_db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS local_msg_data_tb_conversation "
                                "ON local_msg_data_tb (user_id, chat_search_key, timestamp);"));
    m_db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS message_entity_tb_msg_id ON message_entity_tb (id);"));
    // The texts one peer sent, oldest to newest: what it may keep is bounded.
    m_db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS message_entity_tb_peer_texts "
                                "ON message_entity_tb (msg_entity_type, sender_device_id);"));
    // What this device sent a peer: a peer it sent something to is no stranger.
    m_db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS message_entity_tb_receiver "
                                "ON message_entity_tb (receiver_device_id);"));
}

void SchemaMigrator::createTable(const TableDef &table) { m_db.execute(table.createStatement()); }

void SchemaMigrator::addColumn(const TableDef &table, const ColumnDef &column)
{
    if (hasColumn(table.name, column.name))
        return;
    m_db.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2;").arg(table.name, column.definition()));
}

bool SchemaMigrator::hasColumn(const QString &table, const QString &column)
{
    return m_db.scalar(QStringLiteral("SELECT count(*) FROM pragma_table_info(?) WHERE name = ?"), {table, column})
               .value_or(0) > 0;
}

} // namespace kvr
