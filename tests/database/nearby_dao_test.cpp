/*
 * Runs the clipboard, device-setting and message access objects against a real SQLite file, a
 * fresh one for each test function. A call on an access object hands back a future; await() takes
 * its result and failureOf() turns a failure into its message. For message history, MessageDB does
 * the saving, while MessageEntityDao reads the rows back and converts them to entries. Both work
 * over the same m_db, so a test can compare what went in with what the table kept.
 */
#include "database_test_support.h"

#include "database/daos/clipboard_dao.h"
#include "database/daos/device_setting_dao.h"
#include "database/daos/message_db.h"
#include "database/daos/message_entity_dao.h"

#include <QTest>

using namespace kvr;
using namespace kvr::test;

namespace {

// The time carries 456 ms and the last flag is true, and neither survives the way back from a row:
// 1700000000456 ms returns as 1700000000 s. A test that compares a whole entry has to adjust both.
DirectMessageEntry textMessage(const QString &id, const QString &text, int status)
{
    return DirectMessageEntry{id,
                              1,
                              text,
                              QStringLiteral("me"),
                              QStringLiteral("did-me"),
                              QStringLiteral("peer"),
                              QStringLiteral("did-peer"),
                              status,
                              QDateTime::fromMSecsSinceEpoch(1700000000456),
                              true};
}

// Clips made here share one time, so the time cannot decide their order in a list.
ClipboardContentTbCompanion clip(const QString &text)
{
    return ClipboardContentTbCompanion::insert(text, QDateTime::fromSecsSinceEpoch(1700000000), QStringLiteral("peer"),
                                               false);
}

} // namespace

class NearbyDaoTest : public DatabaseTest {
    Q_OBJECT

private slots:
    void clipboardHistoryNewestFirst()
    {
        ClipboardDao dao(*m_db);
        QCOMPARE(await(dao.getList()).size(), 0);
        const qint64 a = await(dao.addRecord(clip(QStringLiteral("same"))));
        // An equal text is not merged with the earlier one: it gets a row and an id of its own.
        const qint64 b = await(dao.addRecord(clip(QStringLiteral("same"))));
        auto base64 = clip(QStringLiteral("aGk="));
        base64.base64Encoded = true;
        const qint64 c = await(dao.addRecord(base64));
        const auto rows = await(dao.getList());
        QCOMPARE(rows.size(), 3);
        KVR_COMPARE(rows[0],
                    (ClipboardContentTbData{c, QStringLiteral("aGk="), QDateTime::fromSecsSinceEpoch(1700000000),
                                            QStringLiteral("peer"), true}));
        QCOMPARE(rows[2].id, a);

        // An id that no row has is not an error; the count of deleted rows is simply 0.
        QCOMPARE(await(dao.deleteById(c + 10)), 0);
        QCOMPARE(await(dao.deleteById(b)), 1);
        const auto left = await(dao.getList());
        QCOMPARE(left.size(), 2);
        QCOMPARE(left[0].id, c);
        QCOMPARE(left[1].id, a);

        QCOMPARE(await(dao.clear()), 2);
        // The id column is AUTOINCREMENT, so SQLite remembers the highest id given even when the
        // table is empty. With ids 1, 2 and 3 used, the next is 4; a plain integer key would start
        // again at 1.
        QVERIFY(await(dao.addRecord(clip(QStringLiteral("after")))) > c); // ids are never reused
    }

    // The rows hold the texts "0" to "10000", one more than the list returns. With the newest
    // first, the list runs from "10000" down to "1", and "0", the oldest, is the one left out.
    void clipboardListStopsAt10000()
    {
        ClipboardDao dao(*m_db);
        // One transaction for the whole loop: without it SQLite would commit each of the 10001
        // inserts by itself, which is far slower.
        await(m_db->run<void>([](SqlConnection &db) {
            db.transaction([&] {
                for (int i = 0; i < 10001; ++i)
                    db.execute(QStringLiteral("INSERT INTO clipboard_content_tb (content, create_time, sender, "
                                              "base64_encoded) VALUES (?, 1, 's', 0)"),
                               {QString::number(i)});
            });
        }));
        const auto rows = await(dao.getList());
        QCOMPARE(rows.size(), 10000);
        QCOMPARE(rows.first().content, QStringLiteral("10000"));
        QCOMPARE(rows.last().content, QStringLiteral("1"));
    }

    void clipboardRecordNeedsEveryValue()
    {
        ClipboardDao dao(*m_db);
        auto noSender = clip(QStringLiteral("x"));
        // A companion field without a value is left out of the record. The sender column has no
        // default, so the insert must fail, name the column and leave the table empty.
        noSender.sender.reset();
        QVERIFY(failureOf(dao.addRecord(noSender)).contains(QStringLiteral("sender")));
        QCOMPARE(await(dao.getList()).size(), 0);
    }

    void devicePermissionIsInsertedThenUpdated()
    {
        DeviceSettingDao dao(*m_db);
        QVERIFY(!await(dao.getByDid(QStringLiteral("peer-1"))));
        const qint64 id = await(dao.enableDeviceClipboard(QStringLiteral("peer-1"), true));
        QVERIFY(id > 0);
        KVR_COMPARE(await(dao.getByDid(QStringLiteral("peer-1"))),
                    std::optional(DeviceSettingTbData{id, QStringLiteral("peer-1"), true}));
        // The second call for the same did changes the stored row and adds none: the list at the
        // end holds just peer-1 and peer-2.
        QCOMPARE(await(dao.enableDeviceClipboard(QStringLiteral("peer-1"), false)), 1);
        QCOMPARE(await(dao.getByDid(QStringLiteral("peer-1")))->enableClipboardSync, false);

        // With enableClipboardSync unset, the column falls back to its default of 0, which reads
        // as false.
        DeviceSettingTbCompanion onlyDid;
        onlyDid.did = QStringLiteral("peer-2");
        const qint64 second = await(dao.addRecord(onlyDid));
        QCOMPARE(await(dao.getByDid(QStringLiteral("peer-2")))->enableClipboardSync, false);
        const auto list = await(dao.getList());
        QCOMPARE(list.size(), 2);
        // The later record comes first, as in the clipboard list.
        QCOMPARE(list[0].id, second);
    }

    void devicePermissionErrors()
    {
        DeviceSettingDao dao(*m_db);
        DeviceSettingTbCompanion c;
        c.did = QStringLiteral("peer-1");
        await(dao.addRecord(c));
        // The did column is UNIQUE, so a plain insert of a known did fails. enableDeviceClipboard,
        // which may be called again for one did, has to update instead.
        QVERIFY(failureOf(dao.addRecord(c)).contains(QStringLiteral("UNIQUE")));
        QVERIFY(!failureOf(dao.addRecord(DeviceSettingTbCompanion{})).isEmpty());
        DeviceSettingTbCompanion noDid;
        noDid.enableClipboardSync = true;
        QVERIFY(!failureOf(dao.updateRecord(noDid)).isEmpty());
        // The companion has no id, only a did, so the update finds its row by the did. That is
        // also why the update without a did above has to fail.
        c.enableClipboardSync = true;
        QCOMPARE(await(dao.updateRecord(c)), 1);
    }

    void savingATextAgainReplacesItsRow()
    {
        MessageDB history(*m_db);
        MessageEntityDao dao(*m_db);
        // A save first removes the row with the same message id and then inserts a new one. The
        // list therefore stays at one row, while entityId grows, so an entityId kept from before a
        // second save no longer finds the message.
        await(history.saveTxtMessage(textMessage(QStringLiteral("m-1"), QStringLiteral("hello"), 0)));
        const qint64 before = await(dao.getByMsgId(QStringLiteral("m-1")))->entityId;
        await(history.saveTxtMessage(textMessage(QStringLiteral("m-1"), QStringLiteral("hello"), 1)));
        const auto rows = await(dao.getList());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].status, 1);
        QVERIFY(rows[0].entityId > before);
        QCOMPARE(rows[0].msgEntityType, QStringLiteral("txt"));
        QCOMPARE(rows[0].base64Encoded, true);

        // The row says base64Encoded is true, but the entry made from it says false, and the time
        // has lost its 456 ms. The expected entry is changed in these two fields before the
        // comparison.
        const DirectMessageEntry back = MessageEntityDao::toDirectMessageEntry(rows[0]);
        DirectMessageEntry expected = textMessage(QStringLiteral("m-1"), QStringLiteral("hello"), 1);
        expected.base64Encoded = false;
        expected.timestamp = QDateTime::fromSecsSinceEpoch(1700000000);
        KVR_COMPARE(back, expected);
    }

    void textSizeCountsUtf16Units()
    {
        MessageDB history(*m_db);
        // The text is "a" and one character outside the basic plane, which UTF-16 stores as a
        // surrogate pair: 1 + 2 = 3 units. Counting code points would give 2, counting UTF-8 bytes
        // 5.
        await(history.saveTxtMessage(textMessage(QStringLiteral("m-2"), QStringLiteral("a\U0001F600"), 1)));
        QCOMPARE(await(MessageEntityDao(*m_db).getByMsgId(QStringLiteral("m-2")))->fileSize, 3);
    }

    void fileEntriesReadBackWithEmptyTexts()
    {
        MessageDB history(*m_db);
        MessageEntityDao dao(*m_db);
        const QDateTime t = QDateTime::fromSecsSinceEpoch(1700000100);
        // The fields left at nullopt land in columns that are NOT NULL, so they are stored as
        // empty text. Reading back gives an empty string, not nullopt, and the expected copies
        // below are changed to match.
        const SendHistoryEntry sent{QStringLiteral("f-1"),
                                    QStringLiteral("a.pdf"),
                                    FileType::pdf,
                                    std::nullopt,
                                    10,
                                    QStringLiteral("peer"),
                                    std::nullopt,
                                    t};
        const ReceiveHistoryEntry received{QStringLiteral("f-2"),
                                           QStringLiteral("b.png"),
                                           FileType::image,
                                           std::nullopt,
                                           std::nullopt,
                                           true,
                                           20,
                                           QStringLiteral("peer"),
                                           std::nullopt,
                                           t};
        await(history.saveFileSendMessage(sent));
        await(history.saveFileReceiveMessage(received));

        const auto sentRow = await(dao.getByMsgId(QStringLiteral("f-1")));
        QCOMPARE(sentRow->msgEntityType, QStringLiteral("fileSend"));
        QCOMPARE(sentRow->fileType, QStringLiteral("pdf"));
        QCOMPARE(sentRow->path, QString());
        QCOMPARE(sentRow->receiverDeviceId, QString());
        SendHistoryEntry sentBack = sent;
        sentBack.path = QString();
        sentBack.receiverDeviceId = QString();
        KVR_COMPARE(MessageEntityDao::toSendHistoryEntry(*sentRow), sentBack);
        QCOMPARE(sentRow->status, 0); // a row kept before outcomes were recorded: shown as sent
        QCOMPARE(sentBack.result(), SendOutcome::sent);

        // A sent file keeps how its upload ended.
        for (const SendOutcome outcome : {SendOutcome::sent, SendOutcome::failed, SendOutcome::cancelled}) {
            // Each pass saves f-1 again and replaces its row. Were the rows to pile up, getByMsgId
            // would fail on the second one instead of returning the new outcome.
            SendHistoryEntry withOutcome = sentBack;
            withOutcome.outcome = outcome;
            await(history.saveFileSendMessage(withOutcome));
            KVR_COMPARE(MessageEntityDao::toSendHistoryEntry(*await(dao.getByMsgId(QStringLiteral("f-1")))),
                        withOutcome);
        }

        const auto receivedRow = await(dao.getByMsgId(QStringLiteral("f-2")));
        QCOMPARE(receivedRow->msgEntityType, QStringLiteral("fileReceive"));
        ReceiveHistoryEntry receivedBack = received;
        receivedBack.mediaId = receivedBack.path = receivedBack.senderDeviceId = QString();
        KVR_COMPARE(MessageEntityDao::toReceiveHistoryEntry(*receivedRow), receivedBack);

        // The change is made to a copy in memory; the stored row is untouched. A type name that
        // the conversion does not know must throw rather than turn into some default type.
        auto unknown = *receivedRow;
        unknown.fileType = QStringLiteral("folder");
        QVERIFY_THROWS_EXCEPTION(DatabaseError, MessageEntityDao::toReceiveHistoryEntry(unknown));
    }

    // The removal and the insert of a save are one transaction: when the
    // insert fails, the earlier row is still there.
    void failedSaveKeepsTheEarlierRow()
    {
        MessageDB history(*m_db);
        MessageEntityDao dao(*m_db);
        await(history.saveTxtMessage(textMessage(QStringLiteral("m-3"), QStringLiteral("first"), 0)));
        // The trigger fires on the insert, when the save has already removed the old row.
        // RAISE(ABORT) by itself undoes only the failing statement, so it is the rollback of the
        // surrounding transaction that brings "first" back.
        await(m_db->run<void>([](SqlConnection &db) {
            db.execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON message_entity_tb WHEN NEW.data = 'boom' "
                                      "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        }));
        QVERIFY(failureOf(history.saveTxtMessage(textMessage(QStringLiteral("m-3"), QStringLiteral("boom"), 1)))
                    .contains(QStringLiteral("refused")));
        const auto row = await(dao.getByMsgId(QStringLiteral("m-3")));
        QVERIFY(row);
        QCOMPARE(row->data, QStringLiteral("first"));
    }

    void listAndDeletes()
    {
        MessageDB history(*m_db);
        MessageEntityDao dao(*m_db);
        QCOMPARE(await(dao.getList()).size(), 0);
        await(history.removeMessageByMsgId(QStringLiteral("none"))); // succeeds, changes nothing
        // Saved as b, c, a at one and the same time. Latest stored first gives a, c, b; sorting by
        // message id would give a, b, c, so the two orders can be told apart.
        for (const char *id : {"b", "c", "a"})
            await(history.saveTxtMessage(textMessage(QLatin1String(id), QStringLiteral("x"), 1)));
        const auto rows = await(dao.getList());
        QCOMPARE(rows.size(), 3);
        // Equal times: the later stored first (the timeline's order), not by message id.
        QCOMPARE(rows[0].id, QStringLiteral("a"));
        QCOMPARE(rows[1].id, QStringLiteral("c"));
        QCOMPARE(rows[2].id, QStringLiteral("b"));
        // The newest first, whatever its id: a long history loses its oldest rows.
        DirectMessageEntry later = textMessage(QStringLiteral("0-later"), QStringLiteral("x"), 1);
        // One minute newer than the others, with an id that sorts before theirs.
        later.timestamp = later.timestamp.addSecs(60);
        await(history.saveTxtMessage(later));
        QCOMPARE(await(dao.getList()).first().id, QStringLiteral("0-later"));
        await(history.removeMessageByMsgId(QStringLiteral("0-later")));

        await(history.removeMessageByMsgId(QStringLiteral("c")));
        QVERIFY(!await(dao.getByMsgId(QStringLiteral("c"))));
        // The rows were read before the removal, so this entityId is out of date and matches
        // nothing.
        QCOMPARE(await(dao.deleteByEntityId(rows[1].entityId)), 0); // "c", gone already
        QCOMPARE(await(dao.deleteByEntityId(rows[0].entityId)), 1);
    }

    void duplicateIdsFailTheSingleRowLookUp()
    {
        MessageEntityDao dao(*m_db);
        MessageEntityTbCompanion c;
        c.msgEntityType = QStringLiteral("fileSend");
        c.id = QStringLiteral("dup");
        c.fileName = c.fileType = c.mediaId = c.path = c.data = c.senderAlias = c.senderDeviceId = c.receiverAlias =
            c.receiverDeviceId = QStringLiteral("");
        c.savedToGallery = c.base64Encoded = false;
        c.fileSize = 1;
        c.status = c.messageType = 0;
        c.timestamp = QDateTime::currentDateTime();
        // The id column has no UNIQUE constraint, and addRecord, unlike a save through MessageDB,
        // does not remove an earlier row. That is how two rows with one message id come about
        // here.
        await(dao.addRecord(c));
        await(dao.addRecord(c));
        QCOMPARE(failureOf(dao.getByMsgId(QStringLiteral("dup"))),
                 QStringLiteral("Expected exactly one result, but found more than one!"));
        // Deleting by message id takes both rows, while the look-up above refuses to choose
        // between them.
        QCOMPARE(await(dao.deleteById(QStringLiteral("dup"))), 2);
        c.timestamp.reset();
        QVERIFY(failureOf(dao.addRecord(c)).contains(QStringLiteral("timestamp")));
    }
};

// Registers the class while static objects are initialised.
KVR_DATABASE_TEST(NearbyDaoTest)
#include "nearby_dao_test.moc"
