// The local-network conversations: timeline items and their queries, how the
// timelines file, move and clear items, the direct messages, the history
// entries that reach the timeline, and text messages sent to a loopback peer.
#include "core/i18n/error_text.h"
#include "core/identity/device_info.h"
#include "core/logging/logger.h"
#include "core/settings/persistence_service.h"
#include "database/daos/message_db.h"
#include "database/daos/message_entity_dao.h"
#include "database/database_holder.h"
#include "database/sql/sql_connection.h"
#include "home/chat/local_chat_model.h"
#include "nearby/api_route.h"
#include "nearby/chat/chat_state_provider.h"
#include "nearby/chat/direct_message_notifier.h"
#include "nearby/chat/text_message_sender.h"
#include "nearby/chat/unify_message_provider.h"
#include "nearby/device_full_info.h"
#include "nearby/http/http_server.h"
#include "nearby/transfer/receive_history_notifier.h"
#include "nearby/transfer/send_history_notifier.h"
#include "support/app_home.h"
#include "support/await_future.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUuid>
#include <QtTest>

using namespace kvr;
using test::await;

namespace {

// The did that each run of the application gets, so a text with it as sender counts as our own.
const QString kOwn = QStringLiteral("did-own");

// Minutes after 10:00 on a fixed day. Values above 59 run on into the next hours, so at(100) is
// 11:40, and a larger number is a later time.
QDateTime at(int minute) { return QDateTime(QDate(2025, 5, 1), QTime(10, 0)).addSecs(60 * minute); }

// A plain text of type 1 that is already delivered, status 1, unless told otherwise. Tests that
// follow a sending pass 0 for under way or -1 for failed.
DirectMessageEntry text(const QString &id, const QString &from, const QString &to, const QDateTime &time,
                        const QString &data = QStringLiteral("hi"), int status = 1)
{
    DirectMessageEntry e;
    e.id = id;
    e.messageType = 1;
    e.data = data;
    e.senderAlias = QStringLiteral("A-") + from;
    e.senderDeviceId = from;
    e.receiverAlias = QStringLiteral("A-") + to;
    e.receiverDeviceId = to;
    e.status = status;
    e.timestamp = time;
    return e;
}

// Without a did the peer is known by its alias only, and without a path there is no file to copy,
// find or delete. The size is 10 whatever the file on disk holds.
SendHistoryEntry sentFile(const QString &id, const QString &name, FileType type, std::optional<QString> did,
                          const QString &alias, const QDateTime &time, std::optional<QString> path = std::nullopt)
{
    return SendHistoryEntry{id, name, type, path, 10, alias, did, time};
}

// The counterpart of sentFile() for the other direction, with the same meaning of a did or path
// left out.
ReceiveHistoryEntry receivedFile(const QString &id, const QString &name, FileType type, std::optional<QString> did,
                                 const QString &alias, const QDateTime &time,
                                 std::optional<QString> path = std::nullopt)
{
    return ReceiveHistoryEntry{id, name, type, std::nullopt, path, false, 10, alias, did, time};
}

// Exactly one of the three records is set and the user stays empty, so the queries of such an item
// can draw on its record only.
UnifyMessage wrap(const DirectMessageEntry &e) { return UnifyMessage{{}, std::nullopt, std::nullopt, e}; }
UnifyMessage wrap(const SendHistoryEntry &e) { return UnifyMessage{{}, e, std::nullopt, std::nullopt}; }
UnifyMessage wrap(const ReceiveHistoryEntry &e) { return UnifyMessage{{}, std::nullopt, e, std::nullopt}; }

// Keeps the order of the list, so comparing the ids checks the order of a timeline as well as its
// content.
QStringList idsOf(const QList<UnifyMessage> &list)
{
    QStringList ids;
    for (const UnifyMessage &m : list)
        ids << m.getId();
    return ids;
}

// For the history and text lists, whose entries have an id field. For UnifyMessage the plain
// overload above wins over this template.
template <class Entry>
QStringList idsOf(const QList<Entry> &list)
{
    QStringList ids;
    for (const Entry &e : list)
        ids << e.id;
    return ids;
}

// The default port serves tests that only need the peer's identity; those that connect pass the
// port of a real loopback server.
Device peer(std::optional<QString> did, const QString &alias, int port = 9)
{
    Device d;
    d.did = did;
    d.alias = alias;
    d.ip = QStringLiteral("127.0.0.1");
    d.port = port;
    d.version = QStringLiteral("2.0");
    return d;
}

// The file is closed when the function returns, so its content is written out before a test uses
// the path. A file that cannot be created ends the whole program, as the checks on it would mean
// nothing.
QString makeFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write test file");
    f.write("data");
    return path;
}

// Waits for the statement to finish, so a trigger or a deletion is in force before the test's next
// step.
void sql(const QString &statement)
{
    await(DatabaseHolder::get().run<void>([statement](SqlConnection &db) { db.execute(statement); }));
}

// The log records of one logger while it lives.
class LogCapture {
public:
    explicit LogCapture(QString logger)
        : m_id(Logger::addListener([this, logger](const LogRecord &r) {
              // Records of other loggers are skipped, so a test can compare the exact lines it
              // expects.
              if (r.loggerName == logger) {
                  // A record may be logged from a thread other than the one that calls lines(), so
                  // both sides take the mutex.
                  QMutexLocker lock(&m_mutex);
                  m_lines << r.message;
              }
          }))
    {}
    // The listener holds a pointer to this object and has to be gone before the mutex and the
    // lines are destroyed.
    ~LogCapture() { Logger::removeListener(m_id); }
    QStringList lines()
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    QMutex m_mutex;
    QStringList m_lines;
    // Must stay the last member: members are set up in the order of their declaration, and
    // registering the listener, which gives this id, lets records arrive that need the mutex and
    // the list.
    int m_id;
};

} // namespace

// All tests share one application home and its database, while each starts with a new container
// and an empty message table. The short accessors look into the current container at every call,
// so a reference taken from one before restart() must not be used after it.
class TestChatTimeline : public QObject {
    Q_OBJECT

    std::unique_ptr<test::AppHome> m_app;
    // Declared after m_app and so destroyed before it, because a run lives on the database and
    // settings of that home.
    std::unique_ptr<Container> m_container;
    std::unique_ptr<QTemporaryDir> m_files;

    // A new run of the application over the same database.
    Container &restart()
    {
        // The old run ends before the next one is made. With the assignment alone, both would be
        // alive over the same database for a moment.
        m_container.reset();
        m_container = m_app->newRun(kOwn);
        return *m_container;
    }
    Container &c() { return *m_container; }
    UnifyMessageProvider &timelines() { return c().read(unifyMessageProvider); }
    DirectMessageNotifier &texts() { return c().read(directMessageProvider); }
    std::optional<MessageEntityTbData> row(const QString &id)
    {
        // Reads the table itself and not the providers, so it tells what was stored even where the
        // memory shows something else.
        return await(MessageEntityDao(DatabaseHolder::get()).getByMsgId(id));
    }
    int rowCount() { return int(await(MessageEntityDao(DatabaseHolder::get()).getList()).size()); }
    // Ownership shows in the user that the timelines attach to an item when they file it; wrap()
    // alone leaves that user empty.
    bool isOwn(const UnifyMessage &m) { return m.user.id == timelines().ownUser().id; }

private slots:
    void initTestCase() { m_app = std::make_unique<test::AppHome>(); }
    void init()
    {
        // Replacing the directory removes the files of the test before.
        m_files = std::make_unique<QTemporaryDir>();
        restart();
        // Clearing the rows after the restart is early enough: a new run shows none of them until
        // initHistory() is called.
        sql(QStringLiteral("DELETE FROM message_entity_tb"));
    }
    // Ends the last run while the application home still exists.
    void cleanupTestCase() { m_container.reset(); }

    // ---- the queries of one item ----

    void itemQueries_data()
    {
        QTest::addColumn<UnifyMessage>("message");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<FileType>("fileType");
        QTest::addColumn<QString>("extension"); // "(none)" for a text
        QTest::addColumn<bool>("isImage");
        QTest::addColumn<bool>("isVideo");
        QTest::addColumn<bool>("isApk");
        QTest::addColumn<QString>("copy");

        // 58 letters and 2 breaks. The description takes the first 50 characters, breaks included,
        // and then drops the breaks: 20 + 20 + 8 letters remain. The copied text keeps all 60.
        const QString sixty = QString(20, 'a') + '\n' + QString(20, 'b') + '\n' + QString(18, 'c');
        QTest::newRow("60-char text with line breaks")
            << wrap(text("t1", kOwn, "did-p", at(0), sixty)) << "t1"
            << QString(20, 'a') + QString(20, 'b') + QString(8, 'c') << "directMessage" << FileType::direct << "(none)"
            << false << false << false << sixty;
        // A character of two code units at the cut is left out whole, never halved.
        const QString emoji = QStringLiteral("\U0001F600");
        // The emoji takes the code units 50 and 51, so a cut after 50 would split it. The
        // description ends after the 49 letters before it.
        QTest::newRow("pair across the cut") << wrap(text("t2", "did-p", kOwn, at(0), QString(49, 'x') + emoji + "y"))
                                             << "t2" << QString(49, 'x') << "directMessage" << FileType::direct
                                             << "(none)" << false << false << false << QString(49, 'x') + emoji + "y";
        // Here the emoji takes units 49 and 50 and just fits; only the two letters behind it are
        // cut.
        QTest::newRow("pair ending at the cut")
            << wrap(text("t3", "did-p", kOwn, at(0), QString(48, 'x') + emoji + "yz")) << "t3"
            << QString(48, 'x') + emoji << "directMessage" << FileType::direct << "(none)" << false << false << false
            << QString(48, 'x') + emoji + "yz";
        QTest::newRow("short text") << wrap(text("t4", kOwn, "did-p", at(0), "a\nb")) << "t4"
                                    << "ab"
                                    << "directMessage" << FileType::direct << "(none)" << false << false << false
                                    << "a\nb";
        // The extension is only what follows the last dot, yet the name still counts as an APK
        // although the entry's type says other.
        QTest::newRow(".apk.1 of type other")
            << wrap(receivedFile("r1", "app.apk.1", FileType::other, "did-p", "P", at(0),
                                 QStringLiteral("/in/app.apk.1")))
            << "r1"
            << "[接收] 文件"
            << "corvaneReceiveHistory" << FileType::other << ".1" << false << false << true << "/in/app.apk.1";
        // The extension keeps its capitals, and the check for an image has to accept them.
        QTest::newRow("PNG in capitals") << wrap(sentFile("s1", "Photo.PNG", FileType::image, "did-p", "P", at(0),
                                                          QStringLiteral("/out/Photo.PNG")))
                                         << "s1"
                                         << "[发送] 图片"
                                         << "sendHistory" << FileType::image << ".PNG" << true << false << false
                                         << "/out/Photo.PNG";
        // The type is image, but isImage() says no for this extension, so the type alone does not
        // decide. Without a path there is nothing to copy.
        QTest::newRow("webp image") << wrap(receivedFile("r2", "a.webp", FileType::image, "did-p", "P", at(0))) << "r2"
                                    << "[接收] 图片"
                                    << "corvaneReceiveHistory" << FileType::image << ".webp" << false << false << false
                                    << "";
        QTest::newRow("video") << wrap(sentFile("s2", "clip.mp4", FileType::video, std::nullopt, "P", at(0))) << "s2"
                               << "[发送] 视频"
                               << "sendHistory" << FileType::video << ".mp4" << false << true << false << "";
        // A file name without a dot gives an empty extension, which differs from the missing one
        // of a text. The type is enough to make it an APK.
        QTest::newRow("apk, no extension")
            << wrap(receivedFile("r3", "README", FileType::apk, "did-p", "P", at(0))) << "r3"
            << "[接收] APK"
            << "corvaneReceiveHistory" << FileType::apk << "" << false << false << true << "";
        QTest::newRow("pdf and text words")
            << wrap(sentFile("s3", "a.pdf", FileType::pdf, "did-p", "P", at(0))) << "s3"
            << "[发送] PDF"
            << "sendHistory" << FileType::pdf << ".pdf" << false << false << false << "";
        // An item without a record still answers each query: empty id and kind, a fixed
        // description, and an extension that is empty rather than missing.
        QTest::newRow("no record") << UnifyMessage{} << ""
                                   << "未知消息"
                                   << "" << FileType::direct << "" << false << false << false << "";
    }
    void itemQueries()
    {
        QFETCH(UnifyMessage, message);
        QFETCH(QString, id);
        QFETCH(QString, description);
        QFETCH(QString, kind);
        QFETCH(FileType, fileType);
        QFETCH(QString, extension);
        QFETCH(bool, isImage);
        QFETCH(bool, isVideo);
        QFETCH(bool, isApk);
        QFETCH(QString, copy);

        QCOMPARE(message.getId(), id);
        QCOMPARE(message.msgDescription(), description);
        QCOMPARE(message.getFileType(), fileType);
        // Turns a missing extension into a visible word, so it cannot pass for an empty one.
        QCOMPARE(message.getFileExtension().value_or(QStringLiteral("(none)")), extension);
        QCOMPARE(message.isImage(), isImage);
        QCOMPARE(message.isVideo(), isVideo);
        QCOMPARE(message.isMedia(), isImage || isVideo);
        QCOMPARE(message.isTargetFileType(FileType::apk), isApk);
        QCOMPARE(message.getCopyContent(), copy);

        const QJsonObject data = message.getData();
        QCOMPARE(data.value("_messageType").toString(), kind);
        // The item without a record stops here; the choice below would otherwise read a receive
        // entry that is not there.
        if (!kind.isEmpty()) {
            QCOMPARE(data.value("id").toString(), id);
            QJsonObject record = data;
            // What remains without the added kind must be exactly the JSON of the record, with
            // nothing lost and nothing else added.
            record.remove("_messageType");
            QJsonObject expected = message.directMessage ? toJson(*message.directMessage)
                : message.sendEntry                      ? toJson(*message.sendEntry)
                                                         : toJson(*message.receiveEntry);
            QCOMPARE(record, expected);
        }
        // A text reports the type direct, but isTargetFileType() does not match it even for that
        // type, and its file queries give empty values.
        if (message.directMessage) {
            QVERIFY(!message.getFilePath());
            QCOMPARE(message.getFileName(), QString());
            QCOMPARE(message.getFileSize(), qint64(0));
            QVERIFY(!message.isTargetFileType(FileType::direct));
        }
    }

    void deletingAnItemsFile()
    {
        LogCapture log(QStringLiteral("file_utils"));
        deleteUnifyMessageFile(wrap(text("t", kOwn, "did-p", at(0))));
        // A text has no path. The deletion still logs its two lines, with the word null in place
        // of the path.
        QCOMPARE(log.lines(), (QStringList{"删除文件：null", "文件不存在：null"}));

        const QString path = makeFile(m_files->filePath("a.bin"));
        const UnifyMessage file = wrap(receivedFile("r", "a.bin", FileType::other, "did-p", "P", at(0), path));
        // The item looks at the disk at each call, so the same object gives the opposite answer
        // once the file is deleted.
        QVERIFY(file.isFileExist());
        deleteUnifyMessageFile(file);
        QVERIFY(!QFile::exists(path));
        QVERIFY(!file.isFileExist());
        deleteUnifyMessageFile(file); // gone already: logged, no failure
        // The first two lines belong to the text above. Then come two lines for each attempt: one
        // that announces it and one that tells how it ended.
        QCOMPARE(log.lines().mid(2),
                 (QStringList{"删除文件：" + path, "文件存在，并且删除成功，路径是：" + path, "删除文件：" + path,
                              "文件不存在：" + path}));
    }

    // ---- which timeline an item goes to, live and after a restart ----

    void itemsAreFiledByPeer()
    {
        // One item with the conversation it must land in. That is the did of the other side or,
        // when the did is missing or empty, its alias.
        struct Case {
            const char *name;
            UnifyMessage item;
            QString key; // empty: not shown anywhere
            bool own;
        };
        const Case cases[] = {
            {"text to P", wrap(text("t-out", kOwn, "did-p", at(1))), "did-p", true},
            {"text from P", wrap(text("t-in", "did-p", kOwn, at(2))), "did-p", false},
            {"text between two other devices", wrap(text("t-other", "did-x", "did-y", at(3))), {}, false},
            {"file sent to a peer without did",
             wrap(sentFile("s-alias", "a.txt", FileType::text, std::nullopt, "Pad", at(4))), "Pad", true},
            {"file sent with an empty did",
             wrap(sentFile("s-empty", "b.txt", FileType::text, QString(""), "Pad", at(5))), "Pad", true},
            {"file received from P", wrap(receivedFile("r-in", "c.txt", FileType::text, "did-p", "P", at(6))), "did-p",
             false},
            {"file received from a peer without did",
             wrap(receivedFile("r-alias", "d.txt", FileType::text, std::nullopt, "Phone", at(7))), "Phone", false},
        };
        // A message of type 2 takes the same two calls as the texts and must appear in no
        // conversation, neither live nor after loading.
        DirectMessageEntry clipboard = text("t-clip", kOwn, "did-p", at(8));
        clipboard.messageType = 2;

        // Each item is put into memory and saved to the table separately. Run 0 then checks the
        // filing of live items, and run 1 the filing that initHistory() does from the rows alone.
        MessageDB db(DatabaseHolder::get());
        for (const Case &k : cases) {
            if (k.item.directMessage) {
                timelines().putDirectMessage(*k.item.directMessage, true);
                await(db.saveTxtMessage(*k.item.directMessage));
            } else if (k.item.sendEntry) {
                timelines().putSendEntry(*k.item.sendEntry, true);
                await(db.saveFileSendMessage(*k.item.sendEntry));
            } else {
                timelines().putReceiveEntry(*k.item.receiveEntry, true);
                await(db.saveFileReceiveMessage(*k.item.receiveEntry));
            }
        }
        timelines().putDirectMessage(clipboard, true);
        await(db.saveTxtMessage(clipboard));

        for (int run = 0; run < 2; ++run) {
            if (run == 1) {
                restart();
                // A new run shows nothing by itself, so what is found afterwards can only come
                // from the table.
                QVERIFY(timelines().keys().isEmpty());
                await(timelines().initHistory());
            }
            const QStringList keys = timelines().keys();
            QCOMPARE(QSet<QString>(keys.begin(), keys.end()), (QSet<QString>{"did-p", "Pad", "Phone"}));
            for (const Case &k : cases) {
                const QString where = QStringLiteral("%1 (run %2)").arg(QLatin1String(k.name)).arg(run);
                // Stays empty when no conversation holds the item, which equals the empty key of a
                // case that must not be shown.
                QString foundKey;
                std::optional<UnifyMessage> found;
                for (const QString &key : timelines().keys())
                    for (const UnifyMessage &m : timelines().timeline(key))
                        if (m.getId() == k.item.getId()) {
                            foundKey = key;
                            found = m;
                        }
                QVERIFY2(foundKey == k.key, qPrintable(where + ": filed under " + foundKey));
                // An item that is shown nowhere has no user to check.
                if (!found)
                    continue;
                QVERIFY2(isOwn(*found) == k.own, qPrintable(where));
                // A received file carries its own message id as the user's id, not the did of its
                // sender.
                if (found->receiveEntry)
                    QVERIFY2(found->user.id == found->getId(), qPrintable(where));
            }
            QVERIFY(!idsOf(timelines().timeline("did-p")).contains("t-clip"));
            // Newest first.
            QCOMPARE(idsOf(timelines().timeline("did-p")), (QStringList{"r-in", "t-in", "t-out"}));
        }
        const auto own = timelines().ownUser();
        QCOMPARE(own.id, kOwn);
        QCOMPARE(own.firstName, c().read(deviceFullInfoProvider).state().alias);
        // An empty did counts as none, so the alias becomes the key, just as for the files sent to
        // Pad above.
        QCOMPARE(UnifyMessageProvider::peerKey(peer(QString(""), "Pad")), QStringLiteral("Pad"));
        QCOMPARE(UnifyMessageProvider::peerKey(peer(QStringLiteral("did-p"), "P")), QStringLiteral("did-p"));
    }

    // A status change brings a text to the front; the next start sorts by time again.
    void statusChangeMovesToTheFrontUntilTheNextStart()
    {
        // Sent with status 0 and added in the order of their times, so the newest starts in front.
        for (int i = 1; i <= 3; ++i)
            await(texts().addEntry(text(QStringLiteral("t%1").arg(i), kOwn, "did-p", at(i), "x", 0)));
        QCOMPARE(idsOf(timelines().timeline("did-p")), (QStringList{"t3", "t2", "t1"}));
        QSignalSpy changed(&timelines(), &UnifyMessageProvider::timelinesChanged);
        // The entry passed here carries status 1 and the text "hi". The -1 given beside it is the
        // status that must be shown and stored.
        await(texts().updateEntryState(text("t1", kOwn, "did-p", at(1)), -1));
        QCOMPARE(idsOf(timelines().timeline("did-p")), (QStringList{"t1", "t3", "t2"}));
        QCOMPARE(timelines().timeline("did-p").first().directMessage->status, -1);
        // The move and the new status are told together, in one signal that names the
        // conversation.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toStringList(), QStringList{"did-p"});
        QCOMPARE(row("t1")->status, -1);

        restart();
        await(timelines().initHistory());
        // The move to the front lived in memory only; loading sorts by the messages' times, while
        // the changed status comes back from the row.
        QCOMPARE(idsOf(timelines().timeline("did-p")), (QStringList{"t3", "t2", "t1"}));
        QCOMPARE(timelines().timeline("did-p").last().directMessage->status, -1);
    }

    // Items put before the history loads are not doubled by it.
    void loadingTheHistoryAfterLivePutsDoesNotDouble()
    {
        await(texts().addEntry(text("t1", kOwn, "did-p", at(1))));
        await(texts().addEntry(text("t2", "did-p", kOwn, at(2))));
        // Both texts are in memory and in the table by now, so loading finds each of them a second
        // time.
        await(timelines().initHistory());
        QCOMPARE(idsOf(timelines().timeline("did-p")), (QStringList{"t2", "t1"}));
    }

    void removingAnUnknownIdChangesNothing()
    {
        await(texts().addEntry(text("t1", kOwn, "did-p", at(1))));
        const QList<UnifyMessage> before = timelines().timeline("did-p");
        const qint64 version = timelines().state().version;
        QSignalSpy changed(&timelines(), &UnifyMessageProvider::timelinesChanged);
        await(timelines().removeMessage("nobody", true));
        // The removal is still announced, with an empty list of conversations, and the version
        // still goes up; only the content must stay as it was.
        QCOMPARE(changed.size(), 1);
        QVERIFY(changed.first().first().toStringList().isEmpty());
        QVERIFY(timelines().state().version > version);
        QVERIFY(timelines().timeline("did-p") == before);
        QVERIFY(row("t1"));
    }

    // Each kind goes with its record, its row and, when asked, its file.
    void removingOneMessage()
    {
        const QString sentPath = makeFile(m_files->filePath("s.bin"));
        const QString receivedPath = makeFile(m_files->filePath("r.bin"));
        await(texts().addEntry(text("t1", kOwn, "did-p", at(1))));
        QVERIFY(await(c().read(sendHistoryProvider)
                          .addEntry(sentFile("s1", "s.bin", FileType::other, "did-p", "P", at(2), sentPath))));
        await(c().read(receiveHistoryProvider)
                  .addEntry(receivedFile("r1", "r.bin", FileType::other, "did-p", "P", at(3), receivedPath)));
        QCOMPARE(idsOf(timelines().timeline("did-p")), (QStringList{"r1", "s1", "t1"}));

        // The item goes but its file stays, because the deletion of files was not asked for.
        await(timelines().removeMessage("r1", false));
        QVERIFY(QFile::exists(receivedPath));
        await(timelines().removeMessage("s1", true)); // the sent file itself goes too
        QVERIFY(!QFile::exists(sentPath));
        await(timelines().removeMessage("t1", true));
        QVERIFY(timelines().timeline("did-p").isEmpty());
        // One call per message is enough to empty the table, the timeline and all three lists,
        // whichever kind the message is.
        QCOMPARE(rowCount(), 0);
        QVERIFY(texts().state().isEmpty());
        QVERIFY(c().read(sendHistoryProvider).state().isEmpty());
        QVERIFY(c().read(receiveHistoryProvider).state().isEmpty());
    }

    // Batches (a transfer's stored files) go in front; an id that is in the
    // conversation already, however it got there, is replaced, never doubled.
    void batchesReplaceItemsPutAnyWay()
    {
        // All entries have the same time, so the orders expected below come from the order of the
        // calls and not from sorting.
        auto received = [](const char *id) { return receivedFile(id, "f.bin", FileType::other, "did-p", "P", at(1)); };
        timelines().putReceiveEntries({received("r1"), received("r2")});
        // Each entry of a batch goes in front of the one before it, so the last one of the batch
        // leads.
        QCOMPARE(idsOf(timelines().timeline("did-p")), (QStringList{"r2", "r1"}));
        timelines().putReceiveEntries({received("r3"), received("r1")});
        // r3 goes in front as new, and r1 then leaves its old place at the end for the front.
        QCOMPARE(idsOf(timelines().timeline("did-p")), (QStringList{"r1", "r3", "r2"}));

        // One put alone, then the same id in a batch.
        timelines().putReceiveEntry(received("r4"), true);
        timelines().putReceiveEntries({received("r4")});
        // r4 came in by the single call, and the batch must find it there and replace it.
        QCOMPARE(idsOf(timelines().timeline("did-p")), (QStringList{"r4", "r1", "r3", "r2"}));

        // Removed, then back in a batch: once.
        await(timelines().removeMessage("r3", false));
        timelines().putReceiveEntries({received("r3"), received("r5")});
        // Being removed leaves no trace of r3 that would double it or keep it away; r5, the later
        // one, stands before it.
        QCOMPARE(idsOf(timelines().timeline("did-p")), (QStringList{"r5", "r3", "r4", "r1", "r2"}));

        // Loaded from the table after the batches, then batched again.
        await(c().read(receiveHistoryProvider).addEntry(received("r6")));
        // Only r6 has a row; the other entries were put into memory alone. Loading therefore meets
        // a conversation that is partly stored.
        await(timelines().initHistory());
        timelines().putReceiveEntries({received("r6")});
        // The order after loading is left open. What counts is that no id appears twice, so the
        // set of ids has to be as large as the list.
        const QStringList ids = idsOf(timelines().timeline("did-p"));
        QCOMPARE(ids.count(QStringLiteral("r6")), 1);
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    }

    // A batch larger than what a conversation keeps in memory: its newest
    // items lead, in order, and every other item, the batch's older ones and
    // those that were there, counts as stored; a repeated id counts once.
    void aBatchBeyondWhatIsKept()
    {
        auto received = [](int n) {
            return receivedFile(QStringLiteral("b%1").arg(n), "f.bin", FileType::other, "did-q", "Q", at(n));
        };
        QList<ReceiveHistoryEntry> first;
        for (int n = 1; n <= 20; ++n)
            first << received(n);
        // b1 to b20 are there before the large batch, so they are the older items that it pushes
        // out of memory.
        timelines().putReceiveEntries(first);
        QList<ReceiveHistoryEntry> batch;
        for (int n = 21; n <= 170; ++n)
            batch << received(n);
        // The batch holds 150 new entries, b21 to b170, and then two repeats: b5 from the first
        // batch and b170 from this one.
        batch << received(5) << received(170);
        timelines().putReceiveEntries(batch);
        // The repeats came last, so b170 leads and b5 follows. Then come 98 more, from b169 down
        // to b72, which makes the 100 that are kept.
        QStringList expected{QStringLiteral("b170"), QStringLiteral("b5")};
        for (int n = 169; expected.size() < 100; --n)
            expected << QStringLiteral("b%1").arg(n);
        QCOMPARE(idsOf(timelines().timeline("did-q")), expected);
        // 20 + 150 different ids; the two repeats add nothing, and the 70 items no longer in
        // memory still count.
        QCOMPARE(timelines().total("did-q"), 170);
        // The next batch still replaces instead of doubling.
        timelines().putReceiveEntries({received(169), received(171)});
        const QStringList ids = idsOf(timelines().timeline("did-q"));
        // b171 is new and leads. b169 moves from behind b170 to before it, and the total grows by
        // one only.
        QCOMPARE(ids.mid(0, 3), (QStringList{"b171", "b169", "b170"}));
        QCOMPARE(ids.count(QStringLiteral("b169")), 1);
        QCOMPARE(timelines().total("did-q"), 171);
    }

    // ---- clearing a conversation ----

    void clearingAConversation_data()
    {
        QTest::addColumn<bool>("deleteFiles");
        QTest::newRow("keeping files") << false;
        QTest::newRow("deleting files") << true;
    }
    void clearingAConversation()
    {
        QFETCH(bool, deleteFiles);
        const QString sentPath = makeFile(m_files->filePath("s.bin"));
        const QString receivedPath = makeFile(m_files->filePath("r.bin"));
        // Belongs to did-q, whose conversation must come through the clearing of did-p with its
        // row and its file.
        const QString otherPath = makeFile(m_files->filePath("q.bin"));
        await(texts().addEntry(text("t1", kOwn, "did-p", at(1))));
        await(texts().addEntry(text("t2", "did-p", kOwn, at(2))));
        await(texts().addEntry(text("tq", "did-q", kOwn, at(2))));
        QVERIFY(await(c().read(sendHistoryProvider)
                          .addEntry(sentFile("s1", "s.bin", FileType::other, "did-p", "P", at(3), sentPath))));
        auto &received = c().read(receiveHistoryProvider);
        await(received.addEntry(receivedFile("r1", "r.bin", FileType::other, "did-p", "P", at(4), receivedPath)));
        await(received.addEntry(receivedFile("rq", "q.bin", FileType::other, "did-q", "Q", at(5), otherPath)));

        QSignalSpy changed(&timelines(), &UnifyMessageProvider::timelinesChanged);
        await(timelines().removeByChatDevice(peer(QStringLiteral("did-p"), "P"), deleteFiles));
        // One signal for the whole conversation, not one for each of its four messages.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toStringList(), QStringList{"did-p"});
        QVERIFY(timelines().timeline("did-p").isEmpty());
        QCOMPARE(idsOf(timelines().timeline("did-q")), (QStringList{"rq", "tq"}));
        // Rows of both directions and all three kinds have to be gone; passing the id as the
        // message names the one that is not.
        for (const char *id : {"t1", "t2", "s1", "r1"})
            QVERIFY2(!row(id), id);
        QVERIFY(row("tq") && row("rq"));
        // The lists forget the conversation too; other conversations stay.
        QCOMPARE(idsOf(texts().state()), QStringList{"tq"});
        QVERIFY(c().read(sendHistoryProvider).state().isEmpty());
        QCOMPARE(idsOf(received.state()), QStringList{"rq"});
        // Received files go when asked; sent files and other conversations' files stay.
        if (deleteFiles)
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(receivedPath), 5000);
        // The file may go a little after the returned future ends, hence the waiting check above.
        // This pause gives a deletion that should not happen the time to show itself.
        QTest::qWait(50);
        QCOMPARE(QFile::exists(receivedPath), !deleteFiles);
        QVERIFY(QFile::exists(sentPath));
        QVERIFY(QFile::exists(otherPath));

        // Nothing of it comes back after a restart.
        restart();
        // Reading the table anew shows that no row of the cleared conversation was left behind.
        await(timelines().initHistory());
        QVERIFY(timelines().timeline("did-p").isEmpty());
        QCOMPARE(idsOf(timelines().timeline("did-q")), (QStringList{"rq", "tq"}));
    }

    void clearingAPeerWithoutTimelinePublishesItsKey()
    {
        // The peer has no did, so its key is its alias. Unlike the removal of an unknown message
        // id, clearing names the key even though there was nothing under it.
        QSignalSpy changed(&timelines(), &UnifyMessageProvider::timelinesChanged);
        await(timelines().removeByChatDevice(peer(std::nullopt, "Nobody"), true));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toStringList(), QStringList{"Nobody"});
        QVERIFY(timelines().timeline("Nobody").isEmpty());
    }

    // A status arriving for a cleared or deleted message neither stores nor
    // shows it again, also when it comes while the rows are still being deleted.
    void aLateStatusDoesNotBringARemovedMessageBack_data()
    {
        QTest::addColumn<bool>("wholeConversation");
        QTest::addColumn<bool>("whileRemoving");
        QTest::newRow("after clearing") << true << false;
        QTest::newRow("while clearing") << true << true;
        QTest::newRow("after deleting") << false << false;
        QTest::newRow("while deleting") << false << true;
    }
    void aLateStatusDoesNotBringARemovedMessageBack()
    {
        QFETCH(bool, wholeConversation);
        QFETCH(bool, whileRemoving);
        // Status 0: the message is still under way, so a result may arrive at any time.
        const DirectMessageEntry sending = text("t1", kOwn, "did-p", at(1), "x", 0);
        await(texts().addEntry(sending));
        // Only started here. With whileRemoving the status below is requested before anything
        // waits for this deletion, so the two overlap.
        auto clearing = wholeConversation ? timelines().removeByChatDevice(peer(QStringLiteral("did-p"), "P"), false)
                                          : timelines().removeMessage("t1", false);
        if (!whileRemoving)
            await(clearing);
        auto status = texts().updateEntryState(sending, 1);
        // Both have to end before the checks, since either could still write the row or the
        // timeline. Where the clearing was awaited already, this returns at once.
        await(clearing);
        await(status);
        QVERIFY(timelines().timeline("did-p").isEmpty());
        QVERIFY(texts().state().isEmpty());
        QVERIFY(!row("t1"));
    }

    // The rows go in one transaction: when it fails, everything stays.
    void aFailedClearingKeepsTheConversation()
    {
        await(texts().addEntry(text("t1", kOwn, "did-p", at(1))));
        await(texts().addEntry(text("t2", "did-p", kOwn, at(2))));
        await(c().read(receiveHistoryProvider)
                  .addEntry(receivedFile("r1", "r.bin", FileType::other, "did-p", "P", at(3))));
        // Compared as a whole later, so a changed order or status would be noticed as well as a
        // missing item.
        const QList<UnifyMessage> before = timelines().timeline("did-p");
        // The oldest row, deleted last, refuses to go.
        sql(QStringLiteral("CREATE TRIGGER keep_t1 BEFORE DELETE ON message_entity_tb WHEN old.id = 't1' "
                           "BEGIN SELECT RAISE(ABORT, 'kept'); END"));
        // The spy starts after the three messages were added, so any signal it counts comes from
        // the removals.
        QSignalSpy changed(&timelines(), &UnifyMessageProvider::timelinesChanged);
        bool failed = false;
        try {
            // The trigger's refusal comes out of the future as an exception when it is awaited.
            await(timelines().removeByChatDevice(peer(QStringLiteral("did-p"), "P"), false));
        } catch (const std::exception &) {
            failed = true;
        }
        // Dropped before the checks. A failing check leaves the function at once, and the trigger
        // would stay in the database that the other tests share.
        sql(QStringLiteral("DROP TRIGGER keep_t1"));
        QVERIFY(failed);
        QVERIFY(timelines().timeline("did-p") == before);
        // t2 and r1 could have been deleted on their own. That they are still there shows that
        // their deletion was undone together with the refused one.
        QVERIFY(row("t1") && row("t2") && row("r1"));
        QCOMPARE(texts().state().size(), 2);
        QCOMPARE(c().read(receiveHistoryProvider).state().size(), 1);
        // Nothing changed, so nothing may be announced.
        QCOMPARE(changed.size(), 0);

        // So does a failed deletion of the one message, in its place.
        sql(QStringLiteral("CREATE TRIGGER keep_t1 BEFORE DELETE ON message_entity_tb WHEN old.id = 't1' "
                           "BEGIN SELECT RAISE(ABORT, 'kept'); END"));
        // Without this reset the first failure would pass for the second one.
        failed = false;
        try {
            await(timelines().removeMessage("t1", false));
        } catch (const std::exception &) {
            failed = true;
        }
        sql(QStringLiteral("DROP TRIGGER keep_t1"));
        QVERIFY(failed);
        QVERIFY(timelines().timeline("did-p") == before);
        QVERIFY(row("t1"));
        QCOMPARE(texts().state().size(), 2);
    }

    // ---- the direct messages ----

    void buildingMessages()
    {
        const Device own = c().read(deviceFullInfoProvider).state();
        const Device target = peer(QStringLiteral("did-p"), "P");
        const DirectMessageEntry t = buildTextMessage(target, own, "hello");
        // A new text starts as type 1 with status 0, under way; the sending sets the final status
        // later.
        QCOMPARE(t.messageType, 1);
        QCOMPARE(t.status, 0);
        QCOMPARE(t.senderDeviceId, kOwn);
        QCOMPARE(t.senderAlias, own.alias);
        QCOMPARE(t.receiverDeviceId, QStringLiteral("did-p"));
        QCOMPARE(t.receiverAlias, QStringLiteral("P"));
        QVERIFY(!bool(t.base64Encoded));
        // The time is taken when the message is built, so it has to lie within five seconds of
        // now.
        QVERIFY(qAbs(t.timestamp.msecsTo(QDateTime::currentDateTime())) < 5000);
        // The id is a random UUID, and the same text built twice gets two ids. Only a resend keeps
        // the id of an earlier message.
        QCOMPARE(QUuid::fromString(t.id).version(), QUuid::Random);
        QVERIFY(buildTextMessage(target, own, "hello").id != t.id);
        const DirectMessageEntry clip = buildClipboardMessage(target, own, "aGk=", true);
        QCOMPARE(clip.messageType, 2);
        QVERIFY(bool(clip.base64Encoded));

        Device noDid = own;
        noDid.did.reset();
        // Both sides need a did, because the conversation is found by it. Building fails with a
        // StateError whichever of the two is missing.
        QVERIFY_THROWS_EXCEPTION(StateError, buildTextMessage(peer(std::nullopt, "P"), own, "x"));
        QVERIFY_THROWS_EXCEPTION(StateError, buildTextMessage(target, noDid, "x"));
    }

    void theListKeepsTheNewestHundred()
    {
        // Counts from 0 to 100, which makes 101 texts, one more than the list holds.
        for (int i = 0; i <= 100; ++i)
            await(texts().addEntry(text(QStringLiteral("m%1").arg(i), kOwn, "did-p", at(i))));
        QCOMPARE(texts().state().size(), 100);
        QCOMPARE(texts().state().first().id, QStringLiteral("m100"));
        QCOMPARE(texts().state().last().id, QStringLiteral("m1"));
        // m0 left the list only. Its row stays and the conversation still counts it.
        QVERIFY(row("m0"));
        QCOMPARE(timelines().total("did-p"), 101);
        // A retry under the same id is listed once.
        await(texts().addEntry(text("m50", kOwn, "did-p", at(50))));
        // The second m50 takes the place of the first and moves to the front; nothing is pushed
        // out for it.
        QCOMPARE(texts().state().size(), 100);
        QCOMPARE(texts().state().first().id, QStringLiteral("m50"));
        QCOMPARE(idsOf(texts().state()).count("m50"), 1);
    }

    // A status for a message in neither the list nor its conversation changes nothing.
    void updatingAnUnknownMessage()
    {
        await(texts().addEntry(text("t1", kOwn, "did-p", at(1), "x", 0)));
        const auto list = texts().state();
        QSignalSpy changed(&timelines(), &UnifyMessageProvider::timelinesChanged);
        // The ghost was never added. Its status must not create a row, an entry in the list or an
        // item in the conversation.
        await(texts().updateEntryState(text("ghost", kOwn, "did-p", at(2)), 1));
        QVERIFY(texts().state() == list);
        QVERIFY(!row("ghost"));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(idsOf(timelines().timeline("did-p")), QStringList{"t1"});
    }

    // A failed message of an earlier run, retried: it is only in its
    // conversation, which shows and stores the new status.
    void updatingAMessageOfAnEarlierRun()
    {
        await(texts().addEntry(text("old", kOwn, "did-p", at(1), "x", -1)));
        await(texts().addEntry(text("newer", kOwn, "did-p", at(2), "y", 1)));
        restart();
        await(timelines().initHistory());
        // Loading fills the conversations but not this list, so the update has to find the message
        // through its conversation.
        QVERIFY(texts().state().isEmpty());
        // The entry carries its old status -1; the 1 beside it is the new one.
        await(texts().updateEntryState(text("old", kOwn, "did-p", at(1), "x", -1), 1));
        QCOMPARE(idsOf(timelines().timeline("did-p")), (QStringList{"old", "newer"}));
        const auto shown = *timelines().timeline("did-p").first().directMessage;
        QCOMPARE(shown.status, 1);
        QCOMPARE(shown.data, QStringLiteral("x"));
        QCOMPARE(row("old")->status, 1);
        QVERIFY(texts().state().isEmpty());
        // The retry changes the row it finds and adds no second one.
        QCOMPARE(rowCount(), 2);
    }

    // What one peer's texts take in the table is bounded by count and size:
    // its oldest texts go (by arrival: the time a text carries is the
    // peer's to choose), from the table, the list and the conversation. The
    // newest always stays; other peers' texts and our own stay untouched.
    void aPeersTextsAreBounded_data()
    {
        // The limits set in the test are 5 texts and 1000 characters for each peer.
        QTest::addColumn<QList<int>>("sizes");  // of each text from did-p, in arrival order
        QTest::addColumn<QList<int>>("kept");   // the indexes that stay
        QTest::addColumn<bool>("timeRunsBack"); // the peer dates each text before the last
        // Eight small texts exceed the count by three, so the first three go.
        QTest::newRow("by count") << QList<int>{10, 10, 10, 10, 10, 10, 10, 10} << QList<int>{3, 4, 5, 6, 7} << false;
        // Two texts make 800 characters and a third would make 1200, so only the newest two stay.
        QTest::newRow("by size") << QList<int>{400, 400, 400, 400} << QList<int>{2, 3} << false;
        // 100 + 900 is exactly the limit, which is still allowed.
        QTest::newRow("within both") << QList<int>{100, 900} << QList<int>{0, 1} << false;
        // 1500 alone is above the limit, but the newest text stays in any case; the older two make
        // room and go.
        QTest::newRow("one over the whole budget stays alone") << QList<int>{100, 100, 1500} << QList<int>{2} << false;
        // Together they make 1510, and the large one is now the older, so it goes and the small
        // one stays.
        QTest::newRow("and is the first to go") << QList<int>{1500, 10} << QList<int>{1} << false;
        QTest::newRow("arrival decides, not the claimed time")
            << QList<int>{10, 10, 10, 10, 10, 10, 10} << QList<int>{2, 3, 4, 5, 6} << true;
    }
    void aPeersTextsAreBounded()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(QList<int>, kept);
        QFETCH(bool, timeRunsBack);
        // Set on the notifier of this run before the first text, so each text that arrives is
        // measured against them.
        texts().setReceivedTextLimits({5, 1000});
        // With 2000 characters our own text is above the size limit and older than the rest, so it
        // would go first if own texts were counted.
        await(texts().addEntry(text("mine", kOwn, "did-p", at(0), QString(2000, 'm'))));
        // Together with the texts from did-p this would change what fits, so its staying shows
        // that each peer has its own budget.
        await(texts().addEntry(text("other", "did-q", kOwn, at(0), QString(900, 'q'))));
        QStringList expected;
        for (int i = 0; i < sizes.size(); ++i) {
            const QString id = QStringLiteral("p%1").arg(i);
            // With timeRunsBack each text claims to be a minute older than the one before. Sorting
            // by that time would drop the last arrivals instead of the first.
            await(
                texts().addEntry(text(id, "did-p", kOwn, at(timeRunsBack ? 100 - i : i + 1), QString(sizes[i], 'p'))));
            if (kept.contains(i))
                expected << id;
        }
        QStringList stored;
        for (const MessageEntityTbData &r : await(MessageEntityDao(DatabaseHolder::get()).getList()))
            if (r.senderDeviceId == QLatin1String("did-p"))
                stored << r.id;
        // The ids run from p0 to p7 at most, so sorting them as text gives the order of arrival in
        // which `expected` was filled.
        stored.sort();
        QCOMPARE(stored, expected);
        QStringList shown = idsOf(timelines().timeline("did-p"));
        // The timeline of did-p also holds our own text to that peer, which is no part of the
        // comparison.
        shown.removeAll(QStringLiteral("mine"));
        shown.sort();
        QCOMPARE(shown, expected);
        // The list mixes all conversations, so the text from the other peer has to be taken out
        // here too.
        QStringList listed = idsOf(texts().state());
        listed.removeAll(QStringLiteral("mine"));
        listed.removeAll(QStringLiteral("other"));
        listed.sort();
        QCOMPARE(listed, expected);
        QVERIFY(row("mine"));
        QVERIFY(row("other"));
        QCOMPARE(idsOf(timelines().timeline("did-q")), QStringList{"other"});
        texts().setReceivedTextLimits(DirectMessageNotifier::receivedTextLimits);
    }

    // The timelines hold the start of each stored text, whatever the texts'
    // sizes: memory at start does not follow the table. The conversation's
    // page gets the whole texts it shows, and a status stored for a text of
    // an earlier run keeps its whole text.
    void storedTextsLoadByTheirStart()
    {
        // 200,003 characters. The word at the end shows whether the last part of the text came
        // through.
        const QString longText = QString(200000, 'a') + QStringLiteral("end");
        await(texts().addEntry(text("long-in", "did-p", kOwn, at(1), longText)));
        await(texts().addEntry(text("long-out", kOwn, "did-p", at(2), longText, -1)));
        await(texts().addEntry(text("short", "did-p", kOwn, at(3), QStringLiteral("short"))));
        // The texts added just now are whole in memory; only a new run reads them back from the
        // table by their start.
        restart();
        await(timelines().initHistory());
        const QList<UnifyMessage> loaded = timelines().timeline("did-p");
        QCOMPARE(idsOf(loaded), (QStringList{"short", "long-out", "long-in"}));
        for (const UnifyMessage &m : loaded) {
            const bool isLong = m.getId() != QLatin1String("short");
            // The flag tells a text that was cut from one that was short to begin with, so the
            // short one must not carry it.
            QCOMPARE(m.partialText, isLong);
            QCOMPARE(m.directMessage->data.size(), isLong ? UnifyMessageProvider::kPreviewLength : 5);
        }
        QCOMPARE(loaded.first().msgDescription(), QStringLiteral("short"));
        // whole() fetches the rest of a cut text and gives an item that is complete already with
        // the text it has.
        QCOMPARE(await(timelines().whole(loaded.last())).directMessage->data, longText);
        QCOMPARE(await(timelines().whole(loaded.first())).directMessage->data, QStringLiteral("short"));

        // The failed text of the earlier run is sent again: its row keeps the whole text.
        await(texts().updateEntryState(text("long-out", kOwn, "did-p", at(2)), 1));
        // The entry passed for the update had only "hi" as its text. The row keeps the long one,
        // so the update must not write the text it was given.
        QCOMPARE(row("long-out")->data, longText);
        QCOMPARE(row("long-out")->status, 1);
        // The new status moved the text to the front, and the item there now holds the whole text
        // instead of its start.
        const UnifyMessage resent = timelines().timeline("did-p").first();
        QCOMPARE(resent.getId(), QStringLiteral("long-out"));
        QVERIFY(!resent.partialText);
        QCOMPARE(resent.directMessage->data, longText);

        // The page shows the whole texts of its rows.
        LocalChatModel page(c());
        page.setPeerKey(QStringLiteral("did-p"));
        QCOMPARE(page.count(), 3);
        // After the resend the order is long-out, short, long-in, so row 2 is the one text still
        // cut. The page fetches it in the background, hence the repeated check.
        QTRY_COMPARE(page.data(page.index(2), LocalChatModel::TextRole).toString(), longText);
        // The fetched text also went into the timeline, in the place of the cut item and not
        // beside it.
        QVERIFY(!timelines().timeline("did-p").last().partialText);
        QCOMPARE(timelines().timeline("did-p").size(), 3);
    }

    void removingATableOnlyMessage()
    {
        // Writes the row past the notifier, so neither its list nor the conversation knows this
        // message.
        await(MessageDB(DatabaseHolder::get()).saveTxtMessage(text("table-only", kOwn, "did-p", at(1))));
        await(texts().addEntry(text("listed", kOwn, "did-p", at(2))));
        // The removal must reach the table even when the list has nothing to remove.
        await(texts().removeEntry("table-only"));
        QVERIFY(!row("table-only"));
        QCOMPARE(idsOf(texts().state()), QStringList{"listed"});
        QVERIFY(row("listed"));
    }

    // ---- history entries reach the timeline ----

    void storedHistoryEntriesReachTheTimeline()
    {
        QSignalSpy changed(&timelines(), &UnifyMessageProvider::timelinesChanged);
        auto &sent = c().read(sendHistoryProvider);
        auto &received = c().read(receiveHistoryProvider);
        // The five entries are started without waiting in between, so they are stored while others
        // are still under way. They must still end up in the order in which they were added.
        QList<QFuture<std::optional<SendHistoryEntry>>> adds;
        for (int i = 0; i < 5; ++i)
            adds << sent.addEntry(sentFile(QStringLiteral("s%1").arg(i), "a", FileType::other, "did-p", "P", at(i)));
        await(received.addEntry(receivedFile("r1", "b", FileType::other, std::nullopt, "Phone", at(9))));
        // A stored entry comes back as a value; an empty one would mean that it was not kept.
        for (auto &add : adds)
            QVERIFY(await(add));
        QCOMPARE(idsOf(timelines().timeline("did-p")), (QStringList{"s4", "s3", "s2", "s1", "s0"}));
        QCOMPARE(idsOf(timelines().timeline("Phone")), QStringList{"r1"});
        // At least one signal for each of the two conversations and at most one for each of the
        // six entries, so several entries may share a signal.
        QVERIFY(changed.size() >= 2 && changed.size() <= 6);

        // With this setting off the entry is neither stored nor shown, and the future gives an
        // empty value.
        m_app->service()->store().setBool(QStringLiteral("cv_save_to_history"), false);
        QVERIFY(!await(sent.addEntry(sentFile("off", "a", FileType::other, "did-p", "P", at(10)))));
        // The settings belong to the application home that all tests share, so the value has to go
        // back.
        m_app->service()->store().setBool(QStringLiteral("cv_save_to_history"), true);
        QCOMPARE(timelines().timeline("did-p").size(), 5);
    }

    // ---- transfer mode and sizes ----

    void chatStates()
    {
        auto &states = c().read(chatStateProvider);
        // Only the key "all" starts as remote; any other key, even an empty one, starts as
        // automatic.
        QCOMPARE(states.getTargetChatState("all").tMode, TransferMode::remote);
        QCOMPARE(states.getTargetChatState("k").tMode, TransferMode::autoMode);
        QCOMPARE(states.getTargetChatState("").tMode, TransferMode::autoMode);
        QSignalSpy changed(&states, &ChatStateProvider::stateChanged);
        // Without a key there is nothing to set, and no signal is sent.
        states.setTargetChatState(std::nullopt, ChatState{TransferMode::local});
        QCOMPARE(changed.size(), 0);
        states.setTargetChatState(QStringLiteral("k"), ChatState{TransferMode::local});
        states.setTargetChatState(QStringLiteral("all"), ChatState{TransferMode::autoMode});
        QCOMPARE(changed.size(), 2);
        QCOMPARE(states.getTargetChatState("k").tMode, TransferMode::local);
        QCOMPARE(states.getTargetChatState("all").tMode, TransferMode::autoMode);
        QCOMPARE(transferModeLabel(TransferMode::autoMode), QStringLiteral("自动"));
        QCOMPARE(transferModeLabel(TransferMode::local), QStringLiteral("局域网"));
        QCOMPARE(transferModeLabel(TransferMode::remote), QStringLiteral("广域网"));
        // A new run starts over.
        restart();
        // The modes live in memory only, so the local mode set for this key is gone in the next
        // run.
        QCOMPARE(c().read(chatStateProvider).getTargetChatState("k").tMode, TransferMode::autoMode);
    }

    // ---- sending texts to a peer ----

    // Delivered: 0 at once, 1 once the peer answered. Refused: -1 and the
    // log line; a resend keeps the id and gets 1.
    void sendingAndResendingATextMessage()
    {
        QList<QJsonObject> heard;
        // The answer to the latest request, kept open by the test. Each request puts a new promise
        // here, so finishing it answers the last message heard.
        std::shared_ptr<QPromise<HttpServerResponse>> held;
        HttpRouter router;
        // The handler uses the two variables above by reference, so they have to outlive the
        // server, which is closed at the end of the test.
        router.post(apiRouteV2Path(ApiRoute::directMessage), [&](const HttpServerRequest &request) {
            heard << QJsonDocument::fromJson(request.body).object();
            held = std::make_shared<QPromise<HttpServerResponse>>();
            held->start();
            return held->future();
        });
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        auto server = await(HttpServer::start(config, std::move(router)));
        const Device open = peer(QStringLiteral("did-p"), "P", server->port());

        TextMessageSender sender(c());
        // A text of blanks only and, in the next call, a peer without a did send nothing and leave
        // no message behind.
        await(sender.send(open, "  \n "));
        await(sender.send(peer(std::nullopt, "P", server->port()), "hello"));
        QVERIFY(texts().state().isEmpty());

        // Ends once the message is stored and shown as under way; it does not wait for the peer's
        // answer, which the test still holds back.
        await(sender.send(open, "hello"));
        QCOMPARE(texts().state().size(), 1);
        const DirectMessageEntry sent = texts().state().first();
        QCOMPARE(sent.status, 0);
        QCOMPARE(timelines().timeline("did-p").first().directMessage->status, 0);
        QCOMPARE(row(sent.id)->status, 0);
        // The request goes out on its own time, so the test waits until the peer has heard it.
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 1, 5000);
        QCOMPARE(heard.first().value("id").toString(), sent.id);
        QCOMPARE(heard.first().value("data").toString(), QStringLiteral("hello"));
        QCOMPARE(texts().state().first().status, 0); // the peer has not answered yet
        held->addResult(HttpServerResponse::json(200));
        held->finish();
        // The list changes first and the row may follow later, so each is waited for by itself.
        QTRY_COMPARE_WITH_TIMEOUT(texts().state().first().status, 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(row(sent.id)->status, 1, 5000);
        QCOMPARE(timelines().timeline("did-p").first().directMessage->status, 1);

        // A closed port.
        QTcpServer closed;
        // Listening for a moment yields a port that was free. After close() nothing answers there,
        // and the connection is refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const Device gone = peer(QStringLiteral("did-p"), "P", closed.serverPort());
        closed.close();
        // Starts after the first message was delivered, so the only line expected so far is the
        // one about the failure.
        LogCapture log(QStringLiteral("LocalChatPage"));
        await(sender.send(gone, "lost"));
        // This copy keeps the id and the first time of the failed message for the resend and the
        // comparisons after it.
        const DirectMessageEntry lost = texts().state().first();
        QTRY_COMPARE_WITH_TIMEOUT(texts().state().first().status, -1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(row(lost.id)->status, -1, 5000);
        QCOMPARE(timelines().timeline("did-p").first().directMessage->status, -1);
        QVERIFY2(log.lines().size() == 1 && log.lines().first().startsWith(QStringLiteral("发送失败！")),
                 qPrintable(log.lines().join('\n')));

        // Sent again: the same id, a new time on the wire, the first time kept.
        QTest::qWait(5); // a later timestamp than the first attempt's
        auto resent = sender.resend(open, lost);
        await(resent);
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 2, 5000);
        QCOMPARE(heard.last().value("id").toString(), lost.id);
        // The peer gets the time of the second attempt, while the list further down still shows
        // the first one.
        QVERIFY(fromJson<DirectMessageEntry>(heard.last()).timestamp > lost.timestamp);
        // The failed message is under way again, because the second request has put a new
        // unanswered promise in `held`.
        QCOMPARE(texts().state().first().status, 0);
        held->addResult(HttpServerResponse::json(200));
        held->finish();
        QTRY_COMPARE_WITH_TIMEOUT(row(lost.id)->status, 1, 5000);
        QCOMPARE(texts().state().first().status, 1);
        QCOMPARE(texts().state().first().timestamp, lost.timestamp);
        // The resend moved the message to the front under its old id; no second item was made.
        QCOMPARE(idsOf(timelines().timeline("did-p")), (QStringList{lost.id, sent.id}));
        QVERIFY(log.lines().last().startsWith(QStringLiteral("发送成功！")));
        await(server->close());
    }

    // A peer of an earlier version that cannot tell the text comes from this
    // device refuses it with 403: the failed text says what lets it take it;
    // other refusals keep their own reason. The conversation still says why
    // after a restart.
    void aRefusedTextSaysWhy_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        // 403 alone gets the text about the unproven sender; 500 stands for the other refusals and
        // is explained as a failure of the peer.
        QTest::newRow("sender not proven by an earlier version") << 403 << errorText(ErrorKind::unverified);
        QTest::newRow("peer failed") << 500 << errorText(ErrorKind::peerFailed);
    }
    void aRefusedTextSaysWhy()
    {
        QFETCH(int, status);
        QFETCH(QString, reason);
        HttpRouter router;
        // Takes the status by value, so the handler does not depend on the variable of the test.
        router.post(apiRouteV2Path(ApiRoute::directMessage), [status](const HttpServerRequest &) {
            return QtFuture::makeReadyFuture(HttpServerResponse::refusal(status, QStringLiteral("no")));
        });
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        auto server = await(HttpServer::start(config, std::move(router)));
        TextMessageSender sender(c());
        await(sender.send(peer(QStringLiteral("did-r"), "R", server->port()), "refused"));
        const DirectMessageEntry sent = texts().state().first();
        QTRY_COMPARE_WITH_TIMEOUT(texts().state().first().status, -1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(row(sent.id)->status, -1, 5000);
        const QString shown = QStringLiteral("发送失败：") + reason;
        // Builds a new page at each call and asks for the current container then, so the same
        // function serves before and after the restart.
        const auto statusText = [this] {
            LocalChatModel model(c());
            model.setPeerKey(QStringLiteral("did-r"));
            return model.data(model.index(0), LocalChatModel::StatusTextRole).toString();
        };
        QCOMPARE(statusText(), shown);

        // The first check may have been answered from memory; after this only the row can tell the
        // reason.
        restart();
        await(timelines().initHistory());
        QCOMPARE(timelines().timeline("did-r").first().directMessage->status, -1);
        QCOMPARE(statusText(), shown);
        // The row holds the bare reason. The words before it are added when the page shows it.
        QCOMPARE(row(sent.id)->failReason, std::optional<QString>(reason));
        await(server->close());
    }
};

// Runs the tests with a core application only. Its event loop is what the futures, the loopback
// server and the waiting checks rely on.
QTEST_GUILESS_MAIN(TestChatTimeline)
#include "tst_chat_timeline.moc"
