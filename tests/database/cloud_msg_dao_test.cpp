/*
 * Checks how cloud messages and file records are stored, listed and deleted through their DAOs,
 * and how a message companion is turned into a map and back. DAO calls give futures: await takes
 * the value out, and failureOf yields the error text of a call that is expected to fail. Saving
 * goes by message id or file id, so a second save changes the existing row; a message then takes a
 * new status, while a file record takes its new values too. Lists are selected by chat key
 * together with a number, which is the first argument of saveCloudMsg and the third of getList.
 */
#include "database_test_support.h"

#include "database/daos/local_file_msg_dao.h"
#include "database/daos/local_msg_dao.h"
#include "database/daos/local_msg_data_companion_converter.h"

#include "core/logging/logger.h"

#include <QTest>

using namespace kvr;
using namespace kvr::test;

namespace {

// The text is derived from the id, so a test can tell whether the first version of a message
// survived a later save. Fields are filled by position: a change in the field order of
// CloudMsgData has to be followed here.
CloudMsgData cloudMsg(const QString &id, const QString &key, const QDateTime &time)
{
    return CloudMsgData{
        id, 0, 1, QStringLiteral("text of ") + id, time, QStringLiteral("dev-a"), QStringLiteral("dev-b"), key};
}

// Arguments go by position; the tests read 10 back as maxDownloadTimes, 4096 as fileSize and the
// true as isUpload.
LocalFileMsgTbCompanion uploadRecord(const QString &fileId, const QString &msgId)
{
    return LocalFileMsgTbCompanion::insert(fileId, msgId, QStringLiteral("photo.png"), 10, 4096, false, QString(),
                                           QStringLiteral("/home/u/photo.png"), true, 0.0, QStringLiteral("准备上传"));
}

} // namespace

// Ids such as file-0001 are used by several tests, one of which expects that id to be absent, so
// each test relies on a database without rows from earlier ones.
class CloudMsgDaoTest : public DatabaseTest {
    Q_OBJECT

private slots:
    // The second save brings another text, key, sender and time, yet the row may show nothing new
    // but the status.
    void messageIsWrittenOnceThenOnlyItsStatusChanges()
    {
        LocalMsgDao dao(*m_db);
        // The 123 milliseconds matter: a column that kept whole seconds would fail the timestamp
        // check at the end.
        const QDateTime first = QDateTime::fromMSecsSinceEpoch(1700000000123);
        const qint64 id =
            await(dao.saveCloudMsg(7, cloudMsg(QStringLiteral("msg-0001"), QStringLiteral("k1"), first), 0));
        QVERIFY(id > 0);

        CloudMsgData changed = cloudMsg(QStringLiteral("msg-0001"), QStringLiteral("other"), first.addDays(1));
        changed.msgData = QStringLiteral("changed");
        changed.senderDeviceId = QStringLiteral("dev-z");
        // The first save answered the id that the row carries; a repeated one is expected to
        // answer 1.
        QCOMPARE(await(dao.saveCloudMsg(7, changed, 1)), 1);

        const auto row = await(dao.getByMsgId(QStringLiteral("msg-0001")));
        QVERIFY(row);
        QCOMPARE(row->id, id);
        QCOMPARE(row->status, 1);
        QCOMPARE(row->msgData, QStringLiteral("text of msg-0001"));
        QCOMPARE(row->chatSearchKey, QStringLiteral("k1"));
        QCOMPARE(row->senderDeviceId, QStringLiteral("dev-a"));
        QCOMPARE(row->sourceType, 1);
        QCOMPARE(row->timestamp, first); // to the millisecond the cloud gives
        KVR_COMPARE(row->failReason, std::optional<QString>());
    }

    // A failed message keeps why it failed; sent after all, it keeps none.
    void aFailedMessageKeepsItsReason()
    {
        LocalMsgDao dao(*m_db);
        // Reads the row anew on each call and dereferences it unchecked, so the message must
        // already be stored.
        const auto reasonOf = [&](const QString &msgId) { return await(dao.getByMsgId(msgId))->failReason; };
        const CloudMsgData msg =
            cloudMsg(QStringLiteral("msg-fail-1"), QStringLiteral("k"), QDateTime::currentDateTime());
        await(dao.saveCloudMsg(7, msg, 0));
        // Status -1 stands for failure, and the reason is kept along with it.
        await(dao.saveCloudMsg(7, msg, -1, QStringLiteral("服务器出错")));
        KVR_COMPARE(reasonOf(msg.msgId), std::optional<QString>(QStringLiteral("服务器出错")));
        // No reason is passed here, and the old one must be cleared, not left standing beside
        // status 1.
        await(dao.saveCloudMsg(7, msg, 1));
        KVR_COMPARE(reasonOf(msg.msgId), std::optional<QString>());
        // Only a failed status keeps a reason.
        const CloudMsgData other =
            cloudMsg(QStringLiteral("msg-fail-2"), QStringLiteral("k"), QDateTime::currentDateTime());
        // This message is new, so the rule is checked on a first write as well as on an update.
        await(dao.saveCloudMsg(7, other, 1, QStringLiteral("不该留下")));
        KVR_COMPARE(reasonOf(other.msgId), std::optional<QString>());
    }

    // Messages 50 ms apart and messages of one millisecond: each keeps its
    // own time, the conversation reads newest first with one millisecond in
    // the cloud's order, then by message id (descending), and a page
    // following a row is the rest of that order, its millisecond included.
    // A stored message takes the place the cloud lists it in.
    void messagesOfOneSecondKeepTheirOrder()
    {
        LocalMsgDao dao(*m_db);
        const qint64 base = 1700000000000;
        QStringList newestFirst;
        // Times run from base to base + 550 ms, so burst-11 is the newest; prepending each id
        // builds the expected order.
        for (int i = 0; i < 12; ++i) {
            const QString id = QStringLiteral("burst-%1").arg(i, 2, 10, QLatin1Char('0'));
            await(dao.saveCloudMsg(7, cloudMsg(id, QStringLiteral("b"), QDateTime::fromMSecsSinceEpoch(base + i * 50)),
                                   1));
            newestFirst.prepend(id);
        }
        // Four of one millisecond, stored in no order: the cloud lists
        // tied-a first, then tied-d, then tied-b and tied-c in one place.
        const qint64 tied = base - 1;
        // These four are one millisecond older than burst-00, so they follow all twelve burst rows
        // and take indexes 12 to 15 of the expected list.
        const auto tiedMsg = [&](const char *id) {
            return cloudMsg(QString::fromLatin1(id), QStringLiteral("b"), QDateTime::fromMSecsSinceEpoch(tied));
        };
        // The last argument is the place in the cloud's order. tied-b and tied-c share place 2, so
        // their ids decide, and in descending order tied-c comes first.
        await(dao.saveCloudMsg(7, tiedMsg("tied-b"), 1, QString(), 2));
        await(dao.saveCloudMsgs(7, {{tiedMsg("tied-c"), 2}, {tiedMsg("tied-a"), 0}}, 1));
        // Saved without a place on purpose: setPlaces then moves the stored row to 1, between
        // tied-a at 0 and the two at 2.
        await(dao.saveCloudMsg(7, tiedMsg("tied-d"), 1));
        await(dao.setPlaces({{tiedMsg("tied-d"), 1}}));
        newestFirst << QStringLiteral("tied-a") << QStringLiteral("tied-d") << QStringLiteral("tied-c")
                    << QStringLiteral("tied-b");
        // 3 * 50 ms after base.
        QCOMPARE(await(dao.getByMsgId(QStringLiteral("burst-03")))->timestamp.toMSecsSinceEpoch(), base + 150);

        const auto ids = [](const QList<LocalMsgDataTbData> &rows) {
            QStringList list;
            for (const auto &row : rows)
                list << row.msgId;
            return list;
        };
        const auto first = await(dao.getList(QStringLiteral("b"), 0, 7));
        // A page holds ten rows, burst-11 down to burst-02, so the rest starts with burst-01 and
        // includes the four tied rows.
        QCOMPARE(ids(first), newestFirst.mid(0, 10));
        QCOMPARE(ids(await(dao.getList(QStringLiteral("b"), 10, 7))), newestFirst.mid(10));
        // Continues from the last row's time, cloud order and id, not from a count. It must give
        // the same rest as offset 10, but such a position does not shift when newer messages
        // arrive.
        const auto after = await(dao.getListAfter(QStringLiteral("b"), 7, first.last().timestamp,
                                                  first.last().cloudOrder, first.last().msgId));
        QCOMPARE(ids(after), newestFirst.mid(10));
        // Starts after each tied row in turn, so a page border inside one millisecond neither
        // skips nor repeats a row. After tied-b, i is 3 and mid(16) is an empty list.
        for (int i = 0; i < 4; ++i) {
            const auto tiedRow = await(dao.getByMsgId(newestFirst.at(12 + i)));
            QCOMPARE(ids(await(dao.getListAfter(QStringLiteral("b"), 7, tiedRow->timestamp, tiedRow->cloudOrder,
                                                tiedRow->msgId))),
                     newestFirst.mid(13 + i));
        }
        // Confirms that setPlaces replaced the place and left the time as it was.
        QVERIFY(await(dao.getStoredPlaces({QStringLiteral("tied-d")})).value(QStringLiteral("tied-d")) ==
                (StoredMsgPlace{tied, 1}));
        // The same key and position under 8 find nothing, since all these messages were saved
        // under 7.
        QCOMPARE(await(dao.getListAfter(QStringLiteral("b"), 8, first.last().timestamp, first.last().cloudOrder,
                                        first.last().msgId))
                     .size(),
                 0);
    }

    // The key a message is saved with must find it again in getList, without being replaced or
    // refused on the way.
    void emptyChatKeyIsStoredAsGiven()
    {
        LocalMsgDao dao(*m_db);
        await(dao.saveCloudMsg(1, cloudMsg(QStringLiteral("msg-0002"), QString(""), QDateTime::currentDateTime()), 1));
        QCOMPARE(await(dao.getByMsgId(QStringLiteral("msg-0002")))->chatSearchKey, QString());
        QCOMPARE(await(dao.getList(QString(""), 0, 1)).size(), 1);
    }

    // With 25 messages one second apart, offsets 0, 10 and 20 give 10, 10 and 5 rows; an offset
    // past the end gives an empty list, not an error.
    void conversationIsPagedNewestFirst()
    {
        LocalMsgDao dao(*m_db);
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000);
        for (int i = 0; i < 25; ++i)
            await(dao.saveCloudMsg(7,
                                   cloudMsg(QStringLiteral("msg-%1").arg(i, 4, 10, QLatin1Char('0')),
                                            QStringLiteral("k"), base.addSecs(i)),
                                   1));
        // Shares the key but is saved under 8, so it must not show up in the pages of 7, and 8
        // must see this one alone.
        await(dao.saveCloudMsg(8, cloudMsg(QStringLiteral("msg-other"), QStringLiteral("k"), base), 1));

        const auto page1 = await(dao.getList(QStringLiteral("k"), 0, 7));
        QCOMPARE(page1.size(), 10);
        QCOMPARE(page1.first().msgId, QStringLiteral("msg-0024"));
        // Ten rows counted down from msg-0024 end at msg-0015.
        QCOMPARE(page1.last().msgId, QStringLiteral("msg-0015"));
        QCOMPARE(await(dao.getList(QStringLiteral("k"), 10, 7)).size(), 10);
        const auto page3 = await(dao.getList(QStringLiteral("k"), 20, 7));
        QCOMPARE(page3.size(), 5);
        QCOMPARE(page3.last().msgId, QStringLiteral("msg-0000"));
        QCOMPARE(await(dao.getList(QStringLiteral("k"), 30, 7)).size(), 0);
        QCOMPARE(await(dao.getList(QStringLiteral("k"), 0, 8)).size(), 1);
        QCOMPARE(await(dao.getList(QStringLiteral("k"), 0, 9)).size(), 0);
    }

    void deleteAnswersRowsDeleted()
    {
        LocalMsgDao dao(*m_db);
        await(dao.saveCloudMsg(
            1, cloudMsg(QStringLiteral("msg-0003"), QStringLiteral("k"), QDateTime::currentDateTime()), 1));
        // An unknown id is not an error; the count is simply 0.
        QCOMPARE(await(dao.deleteByMsgId(QStringLiteral("unknown"))), 0);
        QCOMPARE(await(dao.deleteByMsgId(QStringLiteral("msg-0003"))), 1);
        QVERIFY(!await(dao.getByMsgId(QStringLiteral("msg-0003"))));
    }

    void pageOfMessagesIsWrittenTogetherAndLookedUpInChunks()
    {
        LocalMsgDao dao(*m_db);
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000);
        // Stored before the page is written, so the single call below has to insert new rows and
        // update an existing one.
        await(dao.saveCloudMsg(1, cloudMsg(QStringLiteral("msg-held"), QStringLiteral("k"), now), 0));

        // More ids than one lookup binds, so the answer spans several chunks.
        const int n = LocalMsgDao::idChunk * 2 + 7;
        QList<ListedMsg> page;
        // Asked for but not saved, so it has to be missing from the answer instead of appearing
        // with default values.
        QStringList asked{QStringLiteral("msg-absent")};
        for (int i = 0; i < n; ++i) {
            // Each message gets its index as its place; all of them share one time, so the place
            // is what tells them apart in the cloud's order.
            page.append(
                {cloudMsg(QStringLiteral("msg-%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("k"), now), i});
            asked.append(page.last().message.msgId);
        }
        CloudMsgData again = cloudMsg(QStringLiteral("msg-held"), QStringLiteral("k"), now);
        // The changed text must not reach the row; only the status given for the whole page may.
        again.msgData = QStringLiteral("changed");
        page.append({again, 0});
        await(dao.saveCloudMsgs(1, page, 1));

        asked.append(QStringLiteral("msg-held"));
        const auto found = await(dao.getStoredPlaces(asked));
        // n + 2 ids were asked for: the n new ones, msg-held and msg-absent. All but the last are
        // found, which also shows that no chunk of the lookup was lost.
        QCOMPARE(found.size(), n + 1);
        QVERIFY(!found.contains(QStringLiteral("msg-absent")));
        QVERIFY(found.contains(QStringLiteral("msg-00000")) && found.contains(page.at(n - 1).message.msgId));
        QVERIFY(found.value(QStringLiteral("msg-held")) == (StoredMsgPlace{now.toMSecsSinceEpoch(), 0}));
        // The last id of the page falls in a later chunk than the first, and its place must still
        // belong to it.
        QVERIFY(found.value(page.at(n - 1).message.msgId) == (StoredMsgPlace{now.toMSecsSinceEpoch(), n - 1}));
        const auto held = await(dao.getByMsgId(QStringLiteral("msg-held")));
        QCOMPARE(held->status, 1); // a stored message only has its status changed
        QCOMPARE(held->msgData, QStringLiteral("text of msg-held"));
        // Asking for no ids is allowed and gives an empty answer.
        QVERIFY(await(dao.getStoredPlaces({})).isEmpty());

        // One bad message writes none of its page.
        const QList<ListedMsg> bad{{cloudMsg(QStringLiteral("msg-later"), QStringLiteral("k"), now), 0},
                                   {cloudMsg(QStringLiteral("12345"), QStringLiteral("k"), now), 1}};
        // The good message comes first in the list, so a version that wrote row by row without
        // undoing would leave msg-later behind.
        QVERIFY(failureOf(dao.saveCloudMsgs(1, bad, 1)).contains(QStringLiteral("msg_id")));
        QVERIFY(!await(dao.getByMsgId(QStringLiteral("msg-later"))));
    }

    // Ids of 5 and of 256 characters are refused with an error naming msg_id, while 6 characters
    // are enough.
    void badMessagesAreRefused()
    {
        LocalMsgDao dao(*m_db);
        const QDateTime now = QDateTime::currentDateTime();
        QVERIFY(failureOf(dao.saveCloudMsg(1, cloudMsg(QStringLiteral("12345"), QStringLiteral("k"), now), 1))
                    .contains(QStringLiteral("msg_id")));
        QVERIFY(failureOf(dao.saveCloudMsg(1, cloudMsg(QString(256, QLatin1Char('x')), QStringLiteral("k"), now), 1))
                    .contains(QStringLiteral("msg_id")));
        QVERIFY(await(dao.saveCloudMsg(1, cloudMsg(QStringLiteral("123456"), QStringLiteral("k"), now), 1)) > 0);
        QVERIFY(!failureOf(dao.saveLocalMsg(LocalMsgDataTbCompanion{})).isEmpty()); // no msgId

        // 123456 was stored a few lines above, so this save concerns an existing row, and the
        // error names the status it fails to bring.
        LocalMsgDataTbCompanion noStatus;
        noStatus.msgId = QStringLiteral("123456");
        QVERIFY(failureOf(dao.saveLocalMsg(noStatus)).contains(QStringLiteral("status")));
        // This id is not stored yet, so the same gap means a new row without its required values,
        // and the error differs.
        LocalMsgDataTbCompanion missing;
        missing.msgId = QStringLiteral("abcdefg");
        QVERIFY(failureOf(dao.saveLocalMsg(missing)).contains(QStringLiteral("required")));
    }

    void pageFailureIsLoggedAndReachesCaller()
    {
        LocalMsgDao dao(*m_db);
        // Removing the table makes the next query fail inside SQLite, which brings out the error
        // path of getList.
        await(m_db->run<void>([](SqlConnection &db) { db.execute(QStringLiteral("DROP TABLE local_msg_data_tb")); }));
        QStringList lines;
        // Keeps the records of one logger, so messages from elsewhere cannot disturb the exact
        // comparison of lines.
        const int id = Logger::addListener([&](const LogRecord &r) {
            if (r.loggerName == QLatin1String("LocalMsgDao"))
                lines << r.message;
        });
        const QString error = failureOf(dao.getList(QStringLiteral("k"), 0, 1));
        // Taken off before the checks: a failing check leaves the slot at once, and the listener
        // refers to the local list.
        Logger::removeListener(id);
        // The caller gets SQLite's own words, while the log line has a fixed text.
        QVERIFY(error.contains(QStringLiteral("no such table")));
        QCOMPARE(lines, QStringList{QStringLiteral("getList error")});
    }

    void converterRoundTrip()
    {
        auto c = LocalMsgDataTbCompanion::insert(QStringLiteral("msg-0009"), 1, QStringLiteral("{}"),
                                                 QDateTime::fromSecsSinceEpoch(1700000000), 3, 0);
        // insert() does not set these four, and toJson throws when none of them is present, as
        // converterFailures shows.
        c.sourceType = 1;
        c.senderDeviceId = QStringLiteral("a");
        c.receiverDeviceId = QStringLiteral("b");
        c.chatSearchKey = QStringLiteral("key");
        const QVariantMap map = LocalMsgDataCompanionConverter::toJson(c);
        // Six values from insert() and the four set by hand make ten.
        QCOMPARE(map.size(), 10);
        // The time stays a QDateTime inside the map and is not turned into text, despite the
        // method's name.
        QCOMPARE(map.value(QStringLiteral("timestamp")).typeId(), int(QMetaType::QDateTime));
        KVR_COMPARE(LocalMsgDataCompanionConverter::fromJson(map), c);

        // A missing key and a null value are treated alike: text becomes empty and the source type
        // becomes 0, both as set values. The id is different and stays unset.
        QVariantMap partial = map;
        partial.remove(QStringLiteral("chatSearchKey"));
        partial.remove(QStringLiteral("sourceType"));
        partial.insert(QStringLiteral("senderDeviceId"), QVariant());
        const auto back = LocalMsgDataCompanionConverter::fromJson(partial);
        KVR_COMPARE(back.chatSearchKey, std::optional<QString>(QString()));
        KVR_COMPARE(back.senderDeviceId, std::optional<QString>(QString()));
        KVR_COMPARE(back.sourceType, std::optional<int>(0));
        QVERIFY(!back.id);
    }

    void converterFailures()
    {
        auto c = LocalMsgDataTbCompanion::insert(QStringLiteral("msg-0009"), 1, QStringLiteral("{}"),
                                                 QDateTime::currentDateTime(), 3, 0);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, LocalMsgDataCompanionConverter::toJson(c)); // sourceType etc. absent
        // Zero and empty text are enough for toJson; what counts is that the fields are set.
        c.sourceType = 0;
        c.senderDeviceId = c.receiverDeviceId = c.chatSearchKey = QString();
        QVariantMap map = LocalMsgDataCompanionConverter::toJson(c);
        QVariantMap noId = map;
        // Unlike chatSearchKey in the round trip, a missing msgId gets no default and throws.
        noId.remove(QStringLiteral("msgId"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, LocalMsgDataCompanionConverter::fromJson(noId));
        QVariantMap textType = map;
        // QVariant could convert the text "1" to a number, but the converter insists on the stored
        // type and throws.
        textType.insert(QStringLiteral("msgType"), QStringLiteral("1"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, LocalMsgDataCompanionConverter::fromJson(textType));
    }

    // Three saves with one file id must leave a single row that keeps its id and shows the latest
    // values.
    void fileRecordIsStoredByFileId()
    {
        LocalFileMsgDao dao(*m_db);
        auto record = uploadRecord(QStringLiteral("file-0001"), QStringLiteral("msg-0001"));
        const qint64 id = await(dao.saveLocalFileMsg(record));
        const auto fresh = await(dao.getByFileId(QStringLiteral("file-0001")));
        QVERIFY(fresh);
        QCOMPARE(fresh->id, id);
        // Read before the test assigns a state or a put URL: the state is 0 and the URL is unset.
        KVR_COMPARE(fresh->fileHandleState, std::optional<int>(0));
        QCOMPARE(fresh->maxDownloadTimes, 10);
        KVR_COMPARE(fresh->putUrl, std::optional<QString>());
        QCOMPARE(fresh->fileHandleMsg, QStringLiteral("准备上传"));

        record.fileHandleState = std::optional<int>(1);
        record.percent = 0.5;
        record.putUrl = std::optional<QString>(QStringLiteral("https://put"));
        QCOMPARE(await(dao.saveLocalFileMsg(record)), 1);
        // The put URL from the previous save is still in the record, so it has to survive this
        // one.
        record.fileHandleState = std::optional<int>(2);
        record.percent = 1.0;
        record.fileName = QStringLiteral("renamed.png");
        QCOMPARE(await(dao.saveLocalFileMsg(record)), 1);

        const auto rows = await(dao.getList(QStringLiteral("msg-0001")));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].id, id);
        KVR_COMPARE(rows[0].fileHandleState, std::optional<int>(2));
        QCOMPARE(rows[0].percent, 1.0);
        QCOMPARE(rows[0].fileName, QStringLiteral("renamed.png"));
        KVR_COMPARE(rows[0].putUrl, std::optional<QString>(QStringLiteral("https://put")));
        QCOMPARE(rows[0].fileSize, 4096);
        QCOMPARE(rows[0].isUpload, true);
    }

    void filesOfAMessageAreListedAndDeleted()
    {
        LocalFileMsgDao dao(*m_db);
        for (const char *id : {"file-a001", "file-a002", "file-a003"})
            await(dao.saveLocalFileMsg(uploadRecord(QLatin1String(id), QStringLiteral("msg-000a"))));
        // Belongs to another message, so it shows that deleteAllByMsgId stops at the message it is
        // given.
        await(dao.saveLocalFileMsg(uploadRecord(QStringLiteral("file-b001"), QStringLiteral("msg-000b"))));
        QCOMPARE(await(dao.getList(QStringLiteral("msg-000a"))).size(), 3);
        QCOMPARE(await(dao.deleteAllByMsgId(QStringLiteral("msg-000a"))), 3);
        QCOMPARE(await(dao.getList(QStringLiteral("msg-000a"))).size(), 0);
        const auto other = await(dao.getByFileId(QStringLiteral("file-b001")));
        // At most four rows were ever added here, so an id 100 higher matches none and the count
        // is 0.
        QCOMPARE(await(dao.deleteById(other->id + 100)), 0);
        QCOMPARE(await(dao.deleteById(other->id)), 1);
    }

    // Each refusal has to name the column at fault: a file id of 5 characters and a message id of
    // one are both too short.
    void badFileRecordsAreRefused()
    {
        LocalFileMsgDao dao(*m_db);
        QVERIFY(failureOf(dao.saveLocalFileMsg(uploadRecord(QStringLiteral("12345"), QStringLiteral("msg-0001"))))
                    .contains(QStringLiteral("file_id")));
        QVERIFY(failureOf(dao.saveLocalFileMsg(uploadRecord(QStringLiteral("file-0001"), QStringLiteral("m"))))
                    .contains(QStringLiteral("msg_id")));
        QVERIFY(!failureOf(dao.saveLocalFileMsg(LocalFileMsgTbCompanion{})).isEmpty());
        // Complete except for one field, so the error can come from nothing but the missing handle
        // message.
        auto noMessage = uploadRecord(QStringLiteral("file-0001"), QStringLiteral("msg-0001"));
        noMessage.fileHandleMsg.reset();
        QVERIFY(failureOf(dao.saveLocalFileMsg(noMessage)).contains(QStringLiteral("file_handle_msg")));
        // Two of the refused saves used this file id, and neither may have left a row.
        QVERIFY(!await(dao.getByFileId(QStringLiteral("file-0001"))));
    }
};

KVR_DATABASE_TEST(CloudMsgDaoTest)
#include "cloud_msg_dao_test.moc"
