/*
 * Checks the tables of the database on real SQLite files, from a newly made file to one upgraded
 * from an older version. Hand-written SQL builds a file as an older version left it, execRaw
 * writes it, and the first statement of an AppDatabase over it brings it up to version 18. Raw
 * connections then read tables, columns and the version back and compare them with kTables and
 * kCreateSql, or with a fresh file. Several tests keep the database object in an inner scope, so
 * that it is closed before these checks. The last tests cover threads, draining and the shared
 * holder.
 */
#include "database_test_support.h"

#include "core/logging/logger.h"
#include "core/util/app_paths.h"
#include "database/daos/clipboard_dao.h"
#include "database/daos/local_file_msg_dao.h"
#include "database/daos/local_msg_dao.h"
#include "database/daos/message_entity_dao.h"
#include "database/daos/select_file_dao.h"
#include "database/database_holder.h"
#include "database/sql/sql_connection.h"
#include "database/sql/table_access.h"
#include "database/schema_migrator.h"
#include "database/tables/clipboard_content_tb.h"
#include "database/tables/device_setting_tb.h"
#include "database/tables/local_file_msg_tb.h"
#include "database/tables/local_msg_data_tb.h"
#include "database/tables/message_entity_tb.h"
#include "database/tables/pan_local_entity_tb.h"
#include "database/tables/select_file_tb.h"
#include "support/test_env.h"

#include <QFile>
#include <QMutex>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <chrono>

using namespace kvr;
using namespace kvr::test;

namespace {

// The tables of a new file, as SQLite keeps their definitions.
const QStringList kTables = {QStringLiteral("local_msg_data_tb"),    QStringLiteral("local_file_msg_tb"),
                             QStringLiteral("clipboard_content_tb"), QStringLiteral("device_setting_tb"),
                             QStringLiteral("message_entity_tb"),    QStringLiteral("pan_local_entity_tb"),
                             QStringLiteral("select_file_tb")};

// Goes by index with kTables: entry i creates table i. The builders of older files also pick
// entries by number (2 clipboard, 3 device setting, 4 message entity, 5 drive, 6 selected files),
// so a new table belongs at the end of both lists. SQLite keeps the text of a CREATE TABLE as it
// was written, so spacing and column order count in the comparison with a new file.
const QStringList kCreateSql = {
    QStringLiteral(
        "CREATE TABLE local_msg_data_tb (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, msg_id TEXT NOT NULL "
        "UNIQUE, msg_type INTEGER NOT NULL, source_type INTEGER NOT NULL DEFAULT 0, msg_data TEXT NOT NULL, "
        "sender_device_id TEXT NOT NULL DEFAULT '', receiver_device_id TEXT NOT NULL DEFAULT 'all', "
        "chat_search_key TEXT NOT NULL DEFAULT 'all', timestamp INTEGER NOT NULL, user_id INTEGER NOT NULL, "
        "status INTEGER NOT NULL, fail_reason TEXT NULL, whole_second INTEGER NOT NULL DEFAULT 0 CHECK "
        "(\"whole_second\" IN (0, 1)), cloud_order INTEGER NOT NULL DEFAULT 0)"),
    QStringLiteral(
        "CREATE TABLE local_file_msg_tb (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, file_id TEXT NOT NULL "
        "UNIQUE, msg_id TEXT NOT NULL, file_name TEXT NOT NULL, file_type INTEGER NOT NULL, file_size INTEGER "
        "NOT NULL, no_wait INTEGER NOT NULL CHECK (\"no_wait\" IN (0, 1)), max_download_times INTEGER NOT NULL "
        "DEFAULT 10, get_url TEXT NOT NULL, put_url TEXT NULL, file_local_path TEXT NOT NULL, is_upload "
        "INTEGER NOT NULL CHECK (\"is_upload\" IN (0, 1)), percent REAL NOT NULL, file_handle_state INTEGER "
        "NULL DEFAULT 0, file_handle_msg TEXT NOT NULL)"),
    QStringLiteral("CREATE TABLE clipboard_content_tb (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, content TEXT NOT "
                   "NULL, create_time INTEGER NOT NULL, sender TEXT NOT NULL, base64_encoded INTEGER NOT NULL CHECK "
                   "(\"base64_encoded\" IN (0, 1)))"),
    QStringLiteral("CREATE TABLE device_setting_tb (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, did TEXT NOT NULL "
                   "UNIQUE, enable_clipboard_sync INTEGER NOT NULL DEFAULT 0 CHECK (\"enable_clipboard_sync\" IN (0, "
                   "1)))"),
    QStringLiteral(
        "CREATE TABLE message_entity_tb (entity_id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, msg_entity_type "
        "TEXT NOT NULL, id TEXT NOT NULL, file_name TEXT NOT NULL, file_type TEXT NOT NULL, media_id TEXT NOT "
        "NULL, path TEXT NOT NULL, saved_to_gallery INTEGER NOT NULL CHECK (\"saved_to_gallery\" IN (0, 1)), "
        "file_size INTEGER NOT NULL, data TEXT NOT NULL, status INTEGER NOT NULL, message_type INTEGER NOT "
        "NULL, base64_encoded INTEGER NOT NULL CHECK (\"base64_encoded\" IN (0, 1)), sender_alias TEXT NOT "
        "NULL, sender_device_id TEXT NOT NULL, receiver_alias TEXT NOT NULL, receiver_device_id TEXT NOT "
        "NULL, timestamp INTEGER NOT NULL, unproven_from TEXT NOT NULL DEFAULT '', fail_reason TEXT NULL, "
        "from_stranger INTEGER NOT NULL DEFAULT 0 CHECK (\"from_stranger\" IN (0, 1)))"),
    QStringLiteral(
        "CREATE TABLE pan_local_entity_tb (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, file_name TEXT NOT "
        "NULL, file_type TEXT NOT NULL, file_size INTEGER NOT NULL, webdav_client_id TEXT NOT NULL, pan_path "
        "TEXT NOT NULL, local_path TEXT NOT NULL, timestamp INTEGER NOT NULL, is_upload INTEGER NOT NULL DEFAULT 0 "
        "CHECK (\"is_upload\" IN (0, 1)), under_way INTEGER NOT NULL DEFAULT 0 CHECK (\"under_way\" IN (0, 1)), "
        "upload_leftover TEXT NOT NULL DEFAULT '')"),
    QStringLiteral(
        "CREATE TABLE select_file_tb (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, file_name TEXT NOT NULL, "
        "file_path TEXT NOT NULL)"),
};

// The schema of a file at an older version, written out by hand, with one
// row in each table that version has. Version 0 stands for a file whose
// tables exist (in the version 1 shape) but whose version was never written.
// message_entity_tb as `version` made it (unproven_from came with 14,
// fail_reason with 15, from_stranger with 17; local_msg_data_tb's
// cloud_order came with 16).
QString olderMessageEntitySql(int version)
{
    // Starts from the current definition and cuts the newer columns off its end, the last one
    // first. The order matters: each pattern ends in the closing bracket of the table, so
    // fail_reason is found only once from_stranger behind it is gone, and unproven_from only after
    // fail_reason. Version 15 loses one column, version 14 two, version 13 three. QString::replace
    // does nothing when its pattern is missing, so a changed definition in kCreateSql would leave
    // the newer column in without any error.
    QString sql = kCreateSql[4];
    if (version < 17)
        sql.replace(QStringLiteral(", from_stranger INTEGER NOT NULL DEFAULT 0 CHECK (\"from_stranger\" IN (0, 1)))"),
                    QStringLiteral(")"));
    if (version < 15)
        sql.replace(QStringLiteral(", fail_reason TEXT NULL)"), QStringLiteral(")"));
    if (version < 14)
        sql.replace(QStringLiteral(", unproven_from TEXT NOT NULL DEFAULT '')"), QStringLiteral(")"));
    return sql;
}

// pan_local_entity_tb as `version` made it (the transfer's direction, its
// end and its leftover came with 18).
QString olderPanEntitySql(int version)
{
    QString sql = kCreateSql[5];
    if (version < 18) {
        // The three newer columns stand together at the end, so everything from is_upload on is
        // cut and the bracket put back. A column added behind them later would be cut as well.
        sql.truncate(sql.indexOf(QStringLiteral(", is_upload")));
        sql += ')';
    }
    return sql;
}

// Returns the statements in a fixed order: first the tables and the columns of each version up to
// the wanted one, then the rows, last the version number. Columns must come before rows, because
// file_handle_msg is added as NOT NULL without a default, which SQLite refuses for a table that
// has rows.
QStringList olderFile(int version)
{
    // The version 1 shape of the two oldest tables. The steps below alter it as the older versions
    // did, so added columns stand at the end of the table and not where a new file has them.
    QStringList sql = {
        QStringLiteral("CREATE TABLE local_msg_data_tb (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, msg_id TEXT NOT "
                       "NULL UNIQUE, msg_type INTEGER NOT NULL, msg_data TEXT NOT NULL, timestamp INTEGER NOT NULL, "
                       "user_id INTEGER NOT NULL, status INTEGER NOT NULL)"),
        QStringLiteral(
            "CREATE TABLE local_file_msg_tb (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, file_id TEXT NOT "
            "NULL UNIQUE, msg_id TEXT NOT NULL, file_name TEXT NOT NULL, file_type INTEGER NOT NULL, "
            "file_size INTEGER NOT NULL, no_wait INTEGER NOT NULL CHECK (\"no_wait\" IN (0, 1)), "
            "max_download_times INTEGER NOT NULL DEFAULT 10, get_url TEXT NOT NULL, file_local_path TEXT NOT "
            "NULL, is_upload INTEGER NOT NULL CHECK (\"is_upload\" IN (0, 1)), percent REAL NOT NULL)"),
    };
    if (version >= 2)
        sql << QStringLiteral("ALTER TABLE local_msg_data_tb ADD COLUMN sender_device_id TEXT NOT NULL DEFAULT ''");
    if (version >= 3) // added while the table was empty, as the older versions did
        sql << QStringLiteral("ALTER TABLE local_file_msg_tb ADD COLUMN file_handle_msg TEXT NOT NULL");
    if (version >= 4)
        sql << QStringLiteral("ALTER TABLE local_file_msg_tb ADD COLUMN put_url TEXT NULL");
    if (version >= 5)
        sql << QStringLiteral("ALTER TABLE local_file_msg_tb ADD COLUMN file_handle_state INTEGER NULL DEFAULT 0");
    // The clipboard and device tables are taken in their current form; the other two are cut back
    // to the columns that the wanted version had.
    if (version >= 6)
        sql << kCreateSql[2] << kCreateSql[3] << olderMessageEntitySql(version) << olderPanEntitySql(version);
    if (version >= 8)
        sql << kCreateSql[6];
    if (version >= 10) {
        sql << QStringLiteral("ALTER TABLE local_msg_data_tb ADD COLUMN receiver_device_id TEXT NOT NULL DEFAULT 'all'")
            << QStringLiteral("ALTER TABLE local_msg_data_tb ADD COLUMN source_type INTEGER NOT NULL DEFAULT 0");
    }
    if (version >= 11)
        sql << QStringLiteral("ALTER TABLE local_msg_data_tb ADD COLUMN chat_search_key TEXT NOT NULL DEFAULT 'all'");
    if (version >= 12)
        sql << QStringLiteral("ALTER TABLE local_msg_data_tb ADD COLUMN fail_reason TEXT NULL");
    if (version >= 13)
        sql << QStringLiteral("ALTER TABLE local_msg_data_tb ADD COLUMN whole_second INTEGER NOT NULL DEFAULT 0 CHECK "
                              "(\"whole_second\" IN (0, 1))");
    if (version >= 16)
        sql << QStringLiteral("ALTER TABLE local_msg_data_tb ADD COLUMN cloud_order INTEGER NOT NULL DEFAULT 0");

    // Message times in whole seconds, as every version up to 11 kept them;
    // version 12 had converted them to milliseconds.
    const QString unit = version >= 12 ? QStringLiteral("000") : QString();
    // The text in unit completes the number: 1700000000 for version 11, 1700000000000 for version
    // 12. The two messages are one second apart, which leaves room for a message of the test to
    // fall between them.
    sql << QStringLiteral("INSERT INTO local_msg_data_tb (msg_id, msg_type, msg_data, timestamp, user_id, status) "
                          "VALUES ('message-1', 0, 'hello', 1700000000%1, 7, 1)")
               .arg(unit)
        << QStringLiteral("INSERT INTO local_msg_data_tb (msg_id, msg_type, msg_data, timestamp, user_id, status) "
                          "VALUES ('message-0', 0, 'older', 1699999999%1, 7, 1)")
               .arg(unit);
    // Version 12 has no such column, though its times are in milliseconds too. The upgrade has to
    // mark those rows by itself.
    if (version >= 13) // which said that it converted them
        sql << QStringLiteral("UPDATE local_msg_data_tb SET whole_second = 1");
    // From version 3 on file_handle_msg exists and has no default, so the insert must give it a
    // value. The older shape does not know the column, hence a second form of the same row.
    if (version >= 3) {
        sql << QStringLiteral("INSERT INTO local_file_msg_tb (file_id, msg_id, file_name, file_type, file_size, "
                              "no_wait, get_url, file_local_path, is_upload, percent, file_handle_msg) VALUES "
                              "('file-0001', 'message-1', 'a.png', 10, 2048, 0, 'https://get', '/tmp/a.png', 1, 1.0, "
                              "'done')");
    } else {
        sql << QStringLiteral("INSERT INTO local_file_msg_tb (file_id, msg_id, file_name, file_type, file_size, "
                              "no_wait, get_url, file_local_path, is_upload, percent) VALUES ('file-0001', "
                              "'message-1', 'a.png', 10, 2048, 0, 'https://get', '/tmp/a.png', 1, 1.0)");
    }
    if (version >= 6) {
        // The message insert leaves out unproven_from, fail_reason and from_stranger, so that one
        // statement fits versions 6 to 17. In a version 17 file the row thus gets from_stranger 0
        // by default and keeps it, while the same row from versions 6 to 16 is expected to come
        // out of the upgrade with 1.
        sql << QStringLiteral("INSERT INTO clipboard_content_tb (content, create_time, sender, base64_encoded) VALUES "
                              "('copied', 1700000000, 'laptop', 0)")
            << QStringLiteral("INSERT INTO device_setting_tb (did, enable_clipboard_sync) VALUES ('peer-1', 1)")
            << QStringLiteral("INSERT INTO message_entity_tb (msg_entity_type, id, file_name, file_type, media_id, "
                              "path, saved_to_gallery, file_size, data, status, message_type, base64_encoded, "
                              "sender_alias, sender_device_id, receiver_alias, receiver_device_id, timestamp) VALUES "
                              "('txt', 'm-1', '', '', '', '', 0, 2, 'hi', 1, 1, 0, 'a', 'da', 'b', 'db', 1700000000)")
            << QStringLiteral("INSERT INTO pan_local_entity_tb (file_name, file_type, file_size, webdav_client_id, "
                              "pan_path, local_path, timestamp) VALUES ('f', 'image', 1, 'w', '/d/f', '/l/f', 1)");
    }
    if (version >= 8)
        sql << QStringLiteral("INSERT INTO select_file_tb (file_name, file_path) VALUES ('x.txt', '/x.txt')");
    // Stays the last statement: one test removes it with removeLast(), another inserts its own
    // statement just before it.
    sql << QStringLiteral("PRAGMA user_version = %1").arg(version);
    return sql;
}

// Every column of a table as "name type notnull default pk", by name.
QStringList columnsOf(const QString &path, const QString &table)
{
    SqlConnection db(path);
    return db.select<QString>(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) "
                                             "ORDER BY name"),
                              {table}, [](SqlStatement &st) {
                                  // A missing default is shown as "-" and a text default with its
                                  // SQL quotes, so no default and an empty one stay apart:
                                  // "file_handle_msg TEXT 1 - 0" against "file_handle_msg TEXT 1
                                  // '' 0". Passing the five texts in one arg() call keeps a
                                  // percent sign inside a value from being taken for a place
                                  // marker.
                                  return QStringLiteral("%1 %2 %3 %4 %5")
                                      .arg(st.text(0), st.text(1), st.text(2),
                                           st.isNull(3) ? QStringLiteral("-") : st.text(3), st.text(4));
                              });
}

int userVersion(const QString &path) { return int(rawScalar(path, QStringLiteral("PRAGMA user_version"))); }

bool hasTable(const QString &path, const QString &name)
{
    SqlConnection db(path);
    // The type is checked because an index can bear the name of a table, as in the test of the
    // failed upgrade.
    return db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"), {name})
               .value_or(0) > 0;
}

// Collects what one logger logs while it lives.
class LogCapture {
public:
    explicit LogCapture(QString name) : m_name(std::move(name))
    {
        // The listener holds a pointer to this object, so it has to be removed before the object
        // goes; the destructor does that with the id kept here. It is added in the constructor
        // body, when the mutex and the list already exist.
        m_id = Logger::addListener([this](const LogRecord &r) {
            if (r.loggerName == m_name) {
                // Database statements run on another thread and may log there while the test reads
                // lines(), so both sides take the lock. The logger's name needs none, as it does
                // not change after construction.
                QMutexLocker lock(&m_mutex);
                m_lines << r.message + (r.error.isEmpty() ? QString() : QStringLiteral(" | ") + r.error);
            }
        });
    }
    ~LogCapture() { Logger::removeListener(m_id); }
    QStringList lines()
    {
        QMutexLocker lock(&m_mutex);
        // The copy is made under the lock, so the caller can go through it while more lines
        // arrive.
        return m_lines;
    }

private:
    QString m_name;
    int m_id = 0;
    QMutex m_mutex;
    QStringList m_lines;
};

// Row fields must name the table's columns, in declaration order.
template <class Tb>
QStringList fieldColumns()
{
    QStringList names;
    // Boost.Describe lists the public members of the row struct at compile time, and columnNameOf
    // turns each member's name into a column name. A member that is not described to Boost would
    // not show up here.
    boost::mp11::mp_for_each<boost::describe::describe_members<typename Tb::Row, boost::describe::mod_public>>(
        [&](auto d) { names << columnNameOf(d.name); });
    return names;
}

// The other side of the comparison: the names that the table definition itself gives, in its own
// order.
template <class Tb>
QStringList defColumns()
{
    QStringList names;
    for (const auto &c : Tb::def().columns)
        names << c.name;
    return names;
}

} // namespace

// Derives from QObject and not from the DatabaseTest fixture, because most tests here must write a
// file before a database object opens it, or look at it after that object is closed.
class SchemaTest : public QObject {
    Q_OBJECT

private slots:
    void newFileHasSevenTablesAtVersion18()
    {
        TempDatabase file;
        // Listens before the database object exists, so the line logged on opening is caught.
        LogCapture log(QStringLiteral("database"));
        {
            auto db = file.open();
            QVERIFY(!QFile::exists(file.path())); // nothing opens before the first statement
            QCOMPARE(await(ClipboardDao(*db).getList()).size(), 0);
            // A second statement on the same object must not open the file anew: the log check
            // below expects exactly one line about its location.
            QCOMPARE(await(SelectFileDao(*db).getList()).size(), 0);
        }
        SqlConnection raw(file.path());
        for (int i = 0; i < kTables.size(); ++i) {
            const auto sql = raw.select<QString>(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"),
                                                 {kTables[i]}, [](SqlStatement &st) { return st.text(0); });
            // Comparing with a list of one element also checks that the name occurs once in
            // sqlite_master.
            QCOMPARE(sql, QStringList{kCreateSql[i]});
        }
        QCOMPARE(userVersion(file.path()), 18);
        const QStringList lines = log.lines().filter(QStringLiteral("database localtion: "));
        QCOMPARE(lines, QStringList{QStringLiteral("database localtion: File: '%1'").arg(file.path())});
        // This is a global variable of SQLite, valid for the whole process. By now the opening of
        // a database has set it to the application's temporary folder.
        QCOMPARE(QString::fromUtf8(sqlite3_temp_directory), AppPaths::tempDir());
    }

    // Adding a field to a row struct but not to its table definition, or in another place, makes
    // the two lists differ and fails here, before data could end up under the wrong name.
    void rowFieldsMatchColumns()
    {
        QCOMPARE(fieldColumns<LocalMsgDataTb>(), defColumns<LocalMsgDataTb>());
        QCOMPARE(fieldColumns<LocalFileMsgTb>(), defColumns<LocalFileMsgTb>());
        QCOMPARE(fieldColumns<ClipboardContentTb>(), defColumns<ClipboardContentTb>());
        QCOMPARE(fieldColumns<DeviceSettingTb>(), defColumns<DeviceSettingTb>());
        QCOMPARE(fieldColumns<MessageEntityTb>(), defColumns<MessageEntityTb>());
        QCOMPARE(fieldColumns<PanLocalEntityTb>(), defColumns<PanLocalEntityTb>());
        QCOMPARE(fieldColumns<SelectFileTb>(), defColumns<SelectFileTb>());
    }

    void upgradesOlderFileKeepingRows_data()
    {
        QTest::addColumn<int>("version");
        // Versions 7 and 9 are left out because olderFile builds the same tables for them as for 6
        // and 8. Versions 3 and 4 are partial steps on the way to the shape of version 5. A new
        // schema version needs its predecessor added to this list.
        for (int v : {0, 1, 2, 5, 6, 8, 10, 11, 12, 13, 14, 15, 16, 17})
            QTest::addRow("version %d", v) << v;
    }

    void upgradesOlderFileKeepingRows()
    {
        QFETCH(int, version);
        TempDatabase fresh;
        // Makes a file from nothing at the current version, as the reference for the column
        // comparison further down. The temporary database object is closed at the end of the
        // statement.
        await(ClipboardDao(*fresh.open()).getList());

        TempDatabase file;
        // The old file must be complete before the database object runs its first statement, since
        // that is when the upgrade happens.
        execRaw(file.path(), olderFile(version));
        {
            auto db = file.open();
            // The message written by the older version reads back whole, with
            // the defaults of the columns added since.
            const auto msg = await(LocalMsgDao(*db).getByMsgId(QStringLiteral("message-1")));
            QVERIFY(msg);
            QCOMPARE(msg->msgData, QStringLiteral("hello"));
            QCOMPARE(msg->userId, 7);
            // Its time in seconds reads as the same instant, now kept to the millisecond.
            QCOMPARE(msg->timestamp, QDateTime::fromSecsSinceEpoch(1700000000));
            KVR_COMPARE(msg->failReason, std::optional<QString>());
            // The column came with version 2. In a file of version 0 or 1 the upgrade adds it with
            // its default, and in later ones the insert did not set it, so the value is empty in
            // both cases.
            QCOMPARE(msg->senderDeviceId, QString());
            QCOMPARE(msg->receiverDeviceId, QStringLiteral("all"));
            QCOMPARE(msg->chatSearchKey, QStringLiteral("all"));
            QCOMPARE(msg->sourceType, 0);
            // A local-network text of an older version has no reason of failure.
            if (version >= 6) {
                const auto text = await(MessageEntityDao(*db).getByMsgId(QStringLiteral("m-1")));
                QVERIFY(text);
                QCOMPARE(text->data, QStringLiteral("hi"));
                KVR_COMPARE(text->failReason, std::optional<QString>());
            }
            const auto file1 = await(LocalFileMsgDao(*db).getByFileId(QStringLiteral("file-0001")));
            QVERIFY(file1);
            QCOMPARE(file1->fileName, QStringLiteral("a.png"));
            // Below version 3 the column did not exist and the upgrade fills it with empty text;
            // from version 3 on the stored "done" must survive.
            QCOMPARE(file1->fileHandleMsg, version >= 3 ? QStringLiteral("done") : QString());
            KVR_COMPARE(file1->fileHandleState, std::optional<int>(0));
            KVR_COMPARE(file1->putUrl, std::optional<QString>());
            // Every table takes new rows.
            await(SelectFileDao(*db).addRecord({std::nullopt, QStringLiteral("n"), QStringLiteral("/n")}));
            await(ClipboardDao(*db).addRecord(ClipboardContentTbCompanion::insert(
                QStringLiteral("c"), QDateTime::currentDateTime(), QStringLiteral("s"), false)));
            // The stored messages take their place among the new ones, whose
            // times keep their milliseconds.
            const CloudMsgData fresh{QStringLiteral("message-2"),
                                     0,
                                     0,
                                     QStringLiteral("new"),
                                     QDateTime::fromMSecsSinceEpoch(1699999999500),
                                     QString(),
                                     QStringLiteral("all"),
                                     QStringLiteral("all")};
            // Saved for user 7, the user of the older rows, because the list below is asked for
            // that user.
            await(LocalMsgDao(*db).saveCloudMsg(7, fresh, 1));
            QStringList order;
            for (const auto &row : await(LocalMsgDao(*db).getList(QStringLiteral("all"), 0, 7)))
                order << row.msgId;
            // In milliseconds the times are 1700000000000, 1699999999500 and 1699999999000, so the
            // new message falls between the two old ones. Had the old rows stayed in seconds,
            // 1700000000 would count as far older than the new time, and message-2 would come
            // first.
            QCOMPARE(
                order,
                (QStringList{QStringLiteral("message-1"), QStringLiteral("message-2"), QStringLiteral("message-0")}));
        }
        QCOMPARE(userVersion(file.path()), 18);
        // Read past the access objects, to see the stored number itself. Up to version 11 the
        // upgrade multiplies 1700000000 by 1000; from version 12 on the value is in milliseconds
        // already and must not be multiplied again.
        QCOMPARE(rawScalar(file.path(),
                           QStringLiteral("SELECT timestamp FROM local_msg_data_tb WHERE msg_id = 'message-1'")),
                 Q_INT64_C(1700000000000));
        // The converted rows say that their millisecond is not known; a new one knows it.
        QCOMPARE(rawScalar(file.path(),
                           QStringLiteral("SELECT count(*) FROM local_msg_data_tb WHERE whole_second = 1 "
                                          "AND msg_id IN ('message-0', 'message-1')")),
                 2);
        // The time of message-2 ends in 500 ms, a part that is really known, so the row is not
        // marked.
        QCOMPARE(rawScalar(file.path(),
                           QStringLiteral("SELECT whole_second FROM local_msg_data_tb WHERE msg_id = 'message-2'")),
                 0);
        // Whatever version the file started from, each table must end with the same columns, types
        // and defaults as in a new file. The one permitted difference is handled below.
        for (const auto &table : kTables) {
            QStringList expected = columnsOf(fresh.path(), table);
            if (table == QLatin1String("local_file_msg_tb") && version < 3) {
                // Added to a table that may hold rows, so it carries a default.
                expected.replaceInStrings(QStringLiteral("file_handle_msg TEXT 1 - 0"),
                                          QStringLiteral("file_handle_msg TEXT 1 '' 0"));
            }
            QCOMPARE(columnsOf(file.path(), table), expected);
        }
        // Rows of the older version are all still there.
        QCOMPARE(rawScalar(file.path(), QStringLiteral("SELECT count(*) FROM local_msg_data_tb")), 3);
        QCOMPARE(rawScalar(file.path(), QStringLiteral("SELECT count(*) FROM local_file_msg_tb")), 1);
        // The old clip, where the version had the table, and the one added above. The table of
        // selected files is counted in the same way, from version 8 on.
        QCOMPARE(rawScalar(file.path(), QStringLiteral("SELECT count(*) FROM clipboard_content_tb")),
                 version >= 6 ? 2 : 1);
        // A text stored before texts of unproven senders were kept is no such text.
        QCOMPARE(
            rawScalar(file.path(), QStringLiteral("SELECT count(*) FROM message_entity_tb WHERE unproven_from = ''")),
            version >= 6 ? 1 : 0);
        // Whose an older text was was not kept: it is judged as before, by
        // whether its sender is a stranger when strangers' texts are bounded.
        QCOMPARE(
            rawScalar(file.path(), QStringLiteral("SELECT count(*) FROM message_entity_tb WHERE from_stranger = 1")),
            version >= 6 && version < 17 ? 1 : 0);
        QCOMPARE(rawScalar(file.path(), QStringLiteral("SELECT count(*) FROM pan_local_entity_tb")),
                 version >= 6 ? 1 : 0);
        // A drive transfer recorded before transfers said whether they ended stands as ended.
        QCOMPARE(rawScalar(file.path(),
                           QStringLiteral("SELECT count(*) FROM pan_local_entity_tb "
                                          "WHERE under_way = 0 AND upload_leftover = ''")),
                 version >= 6 ? 1 : 0);
        QCOMPARE(rawScalar(file.path(), QStringLiteral("SELECT count(*) FROM device_setting_tb")),
                 version >= 6 ? 1 : 0);
        QCOMPARE(rawScalar(file.path(), QStringLiteral("SELECT count(*) FROM select_file_tb")), version >= 8 ? 2 : 1);
    }

    // A file left by an interrupted upgrade that ran without a transaction: at
    // version 1, with the first columns and one new table already added.
    void halfUpgradedFileFinishes()
    {
        TempDatabase file;
        // Taken at version 1 so that the tables already hold rows. For this reason file_handle_msg
        // is added below with a default, which olderFile does without.
        QStringList sql = olderFile(1);
        sql.removeLast(); // the version stays 1
        // The two tables already have the columns of versions 2, 3 and 4, and the clipboard table
        // of version 6 exists, while the number still says 1. The upgrade thus meets its own
        // results: adding a column twice or creating a table twice is an error in SQLite, so a
        // step has to check what is there first.
        sql << QStringLiteral("ALTER TABLE local_msg_data_tb ADD COLUMN sender_device_id TEXT NOT NULL DEFAULT ''")
            << QStringLiteral("ALTER TABLE local_file_msg_tb ADD COLUMN file_handle_msg TEXT NOT NULL DEFAULT ''")
            << QStringLiteral("ALTER TABLE local_file_msg_tb ADD COLUMN put_url TEXT NULL") << kCreateSql[2]
            << QStringLiteral("INSERT INTO clipboard_content_tb (content, create_time, sender, base64_encoded) VALUES "
                              "('kept', 1, 'x', 0)")
            << QStringLiteral("PRAGMA user_version = 1");
        execRaw(file.path(), sql);
        {
            auto db = file.open();
            const auto clips = await(ClipboardDao(*db).getList());
            // The row "kept" shows that the table found in place was used and not dropped and made
            // again.
            QCOMPARE(clips.size(), 1);
            QCOMPARE(clips[0].content, QStringLiteral("kept"));
            QVERIFY(await(LocalMsgDao(*db).getByMsgId(QStringLiteral("message-1"))));
        }
        QCOMPARE(userVersion(file.path()), 18);
        for (const auto &table : kTables)
            QVERIFY2(hasTable(file.path(), table), qPrintable(table));
        // This column belongs to version 11, so the upgrade went on past the steps that were
        // already done.
        QVERIFY(columnsOf(file.path(), QStringLiteral("local_msg_data_tb"))
                    .contains(QStringLiteral("chat_search_key TEXT 1 'all' 0")));
    }

    // A step that fails rolls the whole upgrade back; the next statement tries again.
    void failedUpgradeChangesNothingAndIsRetried()
    {
        TempDatabase file;
        QStringList sql = olderFile(2);
        // Goes in just before the version statement. Tables and indexes share one set of names in
        // SQLite, so this index makes the creation of the table select_file_tb fail. That table
        // belongs to version 8, which means the steps from version 3 on have done their work by
        // the time the error comes.
        sql.insert(sql.size() - 1, QStringLiteral("CREATE INDEX select_file_tb ON local_msg_data_tb (msg_type)"));
        execRaw(file.path(), sql);
        auto db = file.open();
        QVERIFY(!failureOf(ClipboardDao(*db).getList()).isEmpty());
        QCOMPARE(userVersion(file.path()), 2);
        // The clipboard table comes with version 6 and put_url with version 4, both before the
        // failing step. Their absence, with the version still at 2, shows that the whole upgrade
        // is one transaction and not one for each step.
        QVERIFY(!hasTable(file.path(), QStringLiteral("clipboard_content_tb")));
        QVERIFY(
            !columnsOf(file.path(), QStringLiteral("local_file_msg_tb")).join(' ').contains(QStringLiteral("put_url")));

        // The obstacle goes away through a connection of its own, while the same database object
        // stays in use. A failed opening must therefore not be remembered: the next statement runs
        // the upgrade again from version 2.
        execRaw(file.path(), {QStringLiteral("DROP INDEX select_file_tb")});
        QCOMPARE(await(ClipboardDao(*db).getList()).size(), 0);
        QCOMPARE(userVersion(file.path()), 18);
        QVERIFY(hasTable(file.path(), QStringLiteral("select_file_tb")));
    }

    void newerFileKeepsItsVersion()
    {
        TempDatabase file;
        // The current tables under a version one higher than the program knows, as a later program
        // might leave them.
        QStringList sql = kCreateSql;
        sql << QStringLiteral("PRAGMA user_version = %1").arg(AppDatabase::schemaVersion + 1);
        execRaw(file.path(), sql);
        {
            auto db = file.open();
            await(ClipboardDao(*db).addRecord(ClipboardContentTbCompanion::insert(
                QStringLiteral("c"), QDateTime::currentDateTime(), QStringLiteral("s"), false)));
            QCOMPARE(await(ClipboardDao(*db).getList()).size(), 1);
        }
        // The file can be read and written, but its version is not set back. A lower number would
        // make the newer program run its upgrade steps a second time.
        QCOMPARE(userVersion(file.path()), AppDatabase::schemaVersion + 1);
    }

    void openFailureReachesCaller()
    {
        QTemporaryDir dir;
        // SQLite creates a missing file but not a missing folder, so the path cannot be opened.
        // Making the object succeeds all the same, since it opens nothing; the error comes out of
        // the future of the first statement.
        AppDatabase db(dir.filePath(QStringLiteral("missing/folder/kvr.db")));
        QVERIFY(failureOf(ClipboardDao(db).getList()).contains(QStringLiteral("cannot open")));
    }

    void statementsRunOffTheMainThreadAndResultsComeBackToIt()
    {
        TempDatabase file;
        auto db = file.open();
        auto *main = QThread::currentThread();
        QThread *continuedOn = nullptr;
        // The continuation is attached without a context object, so Qt runs it on the thread that
        // finishes the future, or on this one if the future is finished already. It passes the
        // worker's thread on, so one await() yields both facts: the statement ran elsewhere and
        // its result was delivered on the main thread.
        auto future =
            db->run<QThread *>([](SqlConnection &) { return QThread::currentThread(); }).then([&](QThread *worker) {
                continuedOn = QThread::currentThread();
                return worker;
            });
        QThread *worker = await(future);
        QVERIFY(worker != main);
        QCOMPARE(continuedOn, main);
    }

    // Before the application ends, the statements queued so far run, for a
    // bounded time.
    void drainWaitsForQueuedStatements()
    {
        TempDatabase file;
        auto db = file.open();
        // Atomic because the tasks count it up on the database's thread while the test reads it
        // here.
        std::atomic<int> ran{0};
        // Three tasks of 50 ms each take about 150 ms one after another, well within the 5 seconds
        // allowed. The count of 3 shows that drain() waited for the queued tasks too, not just for
        // the running one.
        for (int i = 0; i < 3; ++i)
            db->run<int>([&ran](SqlConnection &) {
                QThread::msleep(50);
                return ++ran;
            });
        QVERIFY(db->drain(std::chrono::seconds(5)));
        QCOMPARE(ran.load(), 3);
        db->run<int>([](SqlConnection &) {
            QThread::msleep(300);
            return 0;
        });
        // The task sleeps for 300 ms, so a limit of 20 ms runs out and drain() returns false.
        QVERIFY(!db->drain(std::chrono::milliseconds(20)));
        // Running out of time does not drop the task or spoil the queue: a second call with enough
        // time waits for it and returns true.
        QVERIFY(db->drain(std::chrono::seconds(5)));
    }

    void holderGivesOneDatabaseInTheSupportFolder()
    {
        // Must come before the first use of the holder, because the database is expected in the
        // support folder of this home.
        IsolatedHome home;
        AppDatabase &first = DatabaseHolder::get();
        QCOMPARE(&DatabaseHolder::get(), &first);
        const QString path = home.appSupportDir() + QStringLiteral("/kvr.db");
        // Asking the holder for the database does not create the file yet; as with any
        // AppDatabase, the first statement does.
        QVERIFY(!QFile::exists(path));
        await(SelectFileDao(first).getList());
        QVERIFY(QFile::exists(path));
        QCOMPARE(userVersion(path), 18);
    }
};

// The registration calls a function that builds its list on first use, so it does not matter which
// test file is initialised first.
KVR_DATABASE_TEST(SchemaTest)
#include "schema_test.moc"
