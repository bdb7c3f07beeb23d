/*
 * Exercises the conversion of files into CrossFile values, the outbox of files chosen for sending,
 * and the send and receive histories, against a real database. Tests take their notifiers from a
 * container built by fresh(); building another within a test stands for a restart, where memory is
 * lost but rows and settings stay. Notifier calls return futures, so a test awaits them before
 * comparing the in-memory state() with the table, read directly through rows() and row(). The
 * database outlives each test: init() empties the outbox rows, while history rows remain, which is
 * why each history test uses ids of its own.
 */
#include "model/cloud/msg_file_data.h"
#include "core/files/file_error.h"
#include "core/identity/device_info.h"
#include "core/settings/persistence_service.h"
#include "core/util/exit_now.h"
#include "database/daos/message_entity_dao.h"
#include "database/database_holder.h"
#include "database/database_test_support.h"
#include "nearby/transfer/cross_file_converters.h"
#include "nearby/transfer/receive_history_notifier.h"
#include "nearby/transfer/selected_sending_files_notifier.h"
#include "nearby/transfer/send_history_notifier.h"
#include "support/app_home.h"
#include "support/test_env.h"

#include <QtTest>

using namespace kvr;
using test::await;

namespace {

// Creates missing parent folders too. The QFile closes when the function returns, so the content
// is on disk before a caller uses the path.
QString makeFile(const QString &path, const QByteArray &content = "data")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write test file");
    f.write(content);
    return path;
}

// Keeps the list's order, so comparing the result checks positions as well as membership.
QStringList namesOf(const QList<CrossFile> &files)
{
    QStringList names;
    for (const auto &f : files)
        names << f.name;
    return names;
}

// Drops the milliseconds, so 12:00:05.730 becomes 12:00:05.000. Entries are compared for equality
// after a trip through the table or JSON, and that must not hinge on fractions of a second being
// kept.
QDateTime wholeSecondNow() { return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch()); }

// Entries differ only in id and time. The file at the path is not created here, as the history
// tests work on the record alone.
SendHistoryEntry sent(const QString &id)
{
    return SendHistoryEntry{id, QStringLiteral("a.txt"), FileType::text,          QStringLiteral("/tmp/a.txt"),
                            4,  QStringLiteral("Pad"),   QStringLiteral("did-1"), wholeSecondNow()};
}

} // namespace

class TestOutboxHistory : public QObject {
    Q_OBJECT
    // One home for the whole run: the process's database lives in it.
    std::unique_ptr<test::AppHome> m_app;
    // Declared after m_app, so it is destroyed first, while the home holding the database still
    // exists.
    std::unique_ptr<Container> m_container;
    // Replaced before each test, which deletes the previous folder with everything in it.
    std::unique_ptr<QTemporaryDir> m_files;

    // The old container is reset before the new one is built, so two runs never overlap.
    // References to notifiers read from the previous container must not be used after this call.
    Container &fresh()
    {
        m_container.reset();
        // Stored history entries go on to the timeline, which needs this device's identity.
        m_container = m_app->newRun(QStringLiteral("did-own"));
        return *m_container;
    }
    // Reads the table itself, so it also counts duplicates and rows of missing files, which the
    // outbox's state() does not show.
    QList<SelectFileTbData> rows() { return await(SelectFileDao(DatabaseHolder::get()).getList()); }
    // Empty when no row has this id; dereference the result only once the add has been awaited.
    std::optional<MessageEntityTbData> row(const QString &id)
    {
        return await(MessageEntityDao(DatabaseHolder::get()).getByMsgId(id));
    }

private slots:
    void initTestCase() { m_app = std::make_unique<test::AppHome>(); }
    void init()
    {
        m_files = std::make_unique<QTemporaryDir>();
        // Clearing the table goes through a notifier, so a container is needed here already. The
        // test's own fresh() then replaces it and starts with an empty list.
        await(fresh().read(selectedSendingFilesProvider).reset());
    }
    void cleanupTestCase() { m_container.reset(); }

    // ---- converters ----

    void convertersReadTheFileSystem()
    {
        // The upper-case ending checks that the type is found regardless of case; the five bytes
        // written give the size expected below.
        const QString pdf = makeFile(m_files->filePath(QStringLiteral("Doc.PDF")), "12345");
        CrossFile file = CrossFileConverters::convertFilePath(pdf);
        QCOMPARE(file.name, QStringLiteral("Doc.PDF"));
        QCOMPARE(file.fileType, FileType::pdf);
        QCOMPARE(file.size, 5);
        KVR_COMPARE(file.path, std::optional<QString>(pdf));
        KVR_COMPARE(file.lastModifiedMilli, std::optional<qint64>(QFileInfo(pdf).lastModified().toMSecsSinceEpoch()));
        QVERIFY(!file.id && !file.bytes && !file.thumbnail);
        QVERIFY_THROWS_EXCEPTION(FileError, CrossFileConverters::convertFilePath(m_files->filePath("gone.txt")));
        // An existing folder is refused like a missing file.
        QVERIFY_THROWS_EXCEPTION(FileError, CrossFileConverters::convertFile(m_files->path()));

        // The display name and the path disagree on purpose: the name is taken as given, while
        // type and size come from the file at the path.
        const CrossFile x = CrossFileConverters::convertXFile(XFile{QStringLiteral("shown.bin"), pdf});
        QCOMPARE(x.name, QStringLiteral("shown.bin"));
        QCOMPARE(x.fileType, FileType::pdf);
        QCOMPARE(x.size, 5);

        MsgFileData cloud;
        cloud.fileId = QStringLiteral("cf");
        cloud.fileName = QStringLiteral("app");
        cloud.fileType = 14;
        cloud.fileSize = 99;
        // This file does not exist, so the size has to come from the cloud record and no
        // modification time can be set.
        cloud.fileLocalPath = m_files->filePath(QStringLiteral("gone.apk"));
        const CrossFile c = CrossFileConverters::convertCloudFile(cloud);
        KVR_COMPARE(c.id, std::optional<QString>(QStringLiteral("cf")));
        QCOMPARE(c.fileType, FileType::apk);
        QCOMPARE(c.size, 99);
        QVERIFY(!c.lastModifiedMilli);
        // The path still ends in .apk, yet the type changes: the record's number decides, and an
        // unknown one falls back to other.
        cloud.fileType = 400;
        QCOMPARE(CrossFileConverters::convertCloudFile(cloud).fileType, FileType::other);
    }

    // ---- outbox ----

    void addedFilesComeFirstOnceAndSurviveARestart()
    {
        auto &outbox = fresh().read(selectedSendingFilesProvider);
        const QString a = makeFile(m_files->filePath(QStringLiteral("a.txt")));
        const QString b = makeFile(m_files->filePath(QStringLiteral("b.jpg")));
        const QString c = makeFile(m_files->filePath(QStringLiteral("c.mp4")));
        const std::function<CrossFile(const QString &)> convert = &CrossFileConverters::convertFilePath;
        await(outbox.addFiles(convert, QStringList{a, b}));
        QCOMPARE(namesOf(outbox.state()), (QStringList{"a.txt", "b.jpg"}));
        // The new batch goes in front in its own order and the older b leaves the list: b, c
        // before a, b gives b, c, a.
        await(outbox.addFiles(convert, QStringList{b, c}));
        QCOMPARE(namesOf(outbox.state()), (QStringList{"b.jpg", "c.mp4", "a.txt"}));
        QCOMPARE(rows().size(), 4); // b is stored twice

        // A failing conversion adds nothing.
        QVERIFY_THROWS_EXCEPTION(FileError, await(outbox.addFiles(convert, QStringList{a, m_files->filePath("x")})));
        // The first path, a, was convertible. Had it been added before the second failed, it would
        // now stand at the front.
        QCOMPARE(namesOf(outbox.state()), (QStringList{"b.jpg", "c.mp4", "a.txt"}));

        // Its row is already stored, so the restart meets a row without a file.
        QFile::remove(c);
        auto &restarted = fresh().read(selectedSendingFilesProvider);
        // A new notifier starts empty; stored rows appear only after initDataFromLocal().
        QVERIFY(restarted.state().isEmpty());
        await(restarted.initDataFromLocal());
        QCOMPARE(namesOf(restarted.state()), (QStringList{"b.jpg", "a.txt"}));
        QCOMPARE(restarted.state().first().fileType, FileType::image);
        QCOMPARE(rows().size(), 4); // the missing file's row stays

        await(restarted.removeFile(restarted.state().first()));
        QCOMPARE(namesOf(restarted.state()), QStringList{"a.txt"});
        // Removing b deletes both of its rows, 4 - 2 = 2, leaving those of a and of the missing c.
        QCOMPARE(rows().size(), 2);
    }

    void aFolderIsAddedWithRelativeNames()
    {
        auto &outbox = fresh().read(selectedSendingFilesProvider);
        const QString photos = m_files->filePath(QStringLiteral("Photos"));
        makeFile(photos + QStringLiteral("/a/b.jpg"));
        makeFile(photos + QStringLiteral("/c.txt"));
        QVERIFY(QFile::link(photos + QStringLiteral("/c.txt"), photos + QStringLiteral("/link.txt")));
        // The folder holds three entries, but the symbolic link is not counted.
        QCOMPARE(await(outbox.addDirectory(photos)), 2);
        QStringList names = namesOf(outbox.state());
        // Sorted because the order in which a folder is walked is not fixed.
        names.sort();
        QCOMPARE(names, (QStringList{"Photos/a/b.jpg", "Photos/c.txt"}));
        for (const auto &f : outbox.state())
            QCOMPARE(f.fileType, f.name.endsWith(QLatin1String(".jpg")) ? FileType::image : FileType::text);

        auto &restarted = fresh().read(selectedSendingFilesProvider);
        await(restarted.initDataFromLocal());
        names = namesOf(restarted.state());
        names.sort();
        // The relative part of the name does not survive a restart: reloaded entries carry the
        // bare file name.
        QCOMPARE(names, (QStringList{"b.jpg", "c.txt"}));

        QVERIFY_THROWS_EXCEPTION(FileError, await(restarted.addDirectory(m_files->filePath("none"))));
    }

    void textsBecomeFilesAndReset()
    {
        auto &outbox = fresh().read(selectedSendingFilesProvider);
        await(outbox.addMessage(QStringLiteral("你好")));
        // The same text again is a second entry, not a duplicate, because each message gets a file
        // name of its own.
        await(outbox.addMessage(QStringLiteral("你好")));
        QCOMPARE(outbox.state().size(), 2);
        const CrossFile text = outbox.state().first();
        QVERIFY(text.name.endsWith(QLatin1String(".txt")));
        QVERIFY(text.name != outbox.state().last().name);
        QCOMPARE(text.fileType, FileType::text);
        // Counted in UTF-8 bytes, not characters: two characters of three bytes each.
        QCOMPARE(text.size, 6);
        QCOMPARE(text.bytes.value_or(QByteArray()), QStringLiteral("你好").toUtf8());
        QFile file(*text.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QStringLiteral("你好").toUtf8());
        QCOMPARE(rows().size(), 2);

        await(outbox.removeAt(0));
        QCOMPARE(outbox.state().size(), 1);
        QCOMPARE(rows().size(), 1);
        QVERIFY(QFileInfo::exists(*text.path)); // the text's file stays
        // One entry is left, so index 5 is out of range and must throw.
        QVERIFY_THROWS_EXCEPTION(Error, await(outbox.removeAt(5)));

        auto done = outbox.reset();
        QVERIFY(outbox.state().isEmpty()); // before the rows are gone
        await(done);
        QCOMPARE(rows().size(), 0);
    }

    // ---- history ----

    void sendHistoryStoresListsAndRemoves()
    {
        auto &history = fresh().read(sendHistoryProvider);
        const SendHistoryEntry entry = sent(QStringLiteral("s-1"));
        KVR_COMPARE(await(history.addEntry(entry)), std::optional<SendHistoryEntry>(entry));
        KVR_COMPARE(history.state().first(), entry);
        // Every field has to come back from the row unchanged, the time included.
        KVR_COMPARE(MessageEntityDao::toSendHistoryEntry(*row(entry.id)), entry);

        // Two adds in flight at once both stay in the list.
        auto first = history.addEntry(sent(QStringLiteral("s-2")));
        auto second = history.addEntry(sent(QStringLiteral("s-3")));
        await(first);
        await(second);
        QCOMPARE(history.state().size(), 3);
        // Newest first holds for overlapping adds too, in the order of the calls.
        QCOMPARE(history.state().first().id, QStringLiteral("s-3"));

        await(history.removeEntry(QStringLiteral("s-2")));
        QCOMPARE(history.state().size(), 2);
        QVERIFY(!row(QStringLiteral("s-2")));
    }

    void historyKeepsTheNewestHundredInMemory()
    {
        auto &history = fresh().read(sendHistoryProvider);
        // 101 adds against a limit of 100: h-0 falls out and the list runs from h-100 down to h-1.
        for (int i = 0; i < 101; ++i)
            await(history.addEntry(sent(QStringLiteral("h-%1").arg(i))));
        QCOMPARE(history.state().size(), 100);
        QCOMPARE(history.state().first().id, QStringLiteral("h-100"));
        QCOMPARE(history.state().last().id, QStringLiteral("h-1"));
        QVERIFY(row(QStringLiteral("h-0"))); // the dropped entry's row stays

        // An id only the table knows: its row goes, the list stays.
        await(history.removeEntry(QStringLiteral("h-0")));
        QVERIFY(!row(QStringLiteral("h-0")));
        QCOMPARE(history.state().size(), 100);
    }

    void aBurstOfEntriesIsSavedInOrder()
    {
        auto &history = fresh().read(sendHistoryProvider);
        // Nothing is awaited while adding, so the entries pile up behind one another.
        QList<QFuture<std::optional<SendHistoryEntry>>> adds;
        for (int i = 0; i < 150; ++i)
            adds << history.addEntry(sent(QStringLiteral("b-%1").arg(i)));
        adds << history.addEntry(sent(QStringLiteral("b-7"))); // the same id again replaces its row
        for (auto &add : adds)
            QVERIFY(await(add).has_value());
        QCOMPARE(history.state().size(), 100);
        QCOMPARE(history.state().first().id, QStringLiteral("b-7"));
        QCOMPARE(history.state().at(1).id, QStringLiteral("b-149"));
        // b-7 plus b-149 down to b-51 makes 1 + 99 = 100 entries.
        QCOMPARE(history.state().last().id, QStringLiteral("b-51"));
        QVERIFY(row(QStringLiteral("b-0")) && row(QStringLiteral("b-149")));
        await(history.removeEntry(QStringLiteral("b-7")));
        QVERIFY(!row(QStringLiteral("b-7"))); // one row only, so none is left
    }

    // The application quits without destroying anything: entries still
    // waiting to be saved go to the database before it ends.
    void entriesWaitingAtQuitAreSaved()
    {
        auto &history = fresh().read(sendHistoryProvider);
        auto first = history.addEntry(sent(QStringLiteral("q-1")));  // saving
        auto second = history.addEntry(sent(QStringLiteral("q-2"))); // waiting
        auto third = history.addEntry(sent(QStringLiteral("q-3")));
        // Has to run before the container is reset, and with no add awaited so far, so that
        // entries are still pending here.
        runExitHooks();
        m_container.reset(); // what still waited now would fail unsaved
        QVERIFY(row(QStringLiteral("q-1")) && row(QStringLiteral("q-2")) && row(QStringLiteral("q-3")));
        QVERIFY(await(second).has_value());
        QVERIFY(await(third).has_value());
    }

    void historyOffStoresNothing()
    {
        auto &history = fresh().read(sendHistoryProvider);
        // Read from the current container: a second fresh() would destroy the one behind history.
        auto &received = m_container->read(receiveHistoryProvider);
        // Switched off after both notifiers were read, so the setting must take effect at the time
        // of the add.
        m_app->service()->store().setBool(QStringLiteral("cv_save_to_history"), false);
        QVERIFY(!await(history.addEntry(sent(QStringLiteral("off-1")))));
        ReceiveHistoryEntry r{
            QStringLiteral("off-2"), QStringLiteral("b"), FileType::other, {}, {}, false, 1, QStringLiteral("Pad"), {},
            wholeSecondNow()};
        await(received.addEntry(r));
        // Restored ahead of the remaining checks, since a failing QVERIFY leaves the function at
        // once and later tests need history on.
        m_app->service()->store().setBool(QStringLiteral("cv_save_to_history"), true);
        QVERIFY(history.state().isEmpty() && received.state().isEmpty());
        QVERIFY(!row(QStringLiteral("off-1")) && !row(QStringLiteral("off-2")));
    }

    void receiveHistoryStartsFromTheStoreAndDropsMediaIds()
    {
        const ReceiveHistoryEntry stored{
            QStringLiteral("old"), QStringLiteral("o.txt"), FileType::text,  {}, QStringLiteral("/d/o.txt"), false, 3,
            QStringLiteral("Pad"), QStringLiteral("did"),   wholeSecondNow()};
        // Written before fresh(), because the notifier takes its starting list from this setting.
        m_app->service()->store().setStringList(QStringLiteral("cv_receive_history"),
                                                {QString::fromUtf8(toJsonText(stored))});
        auto &history = fresh().read(receiveHistoryProvider);
        KVR_COMPARE(history.state(), QList<ReceiveHistoryEntry>{stored});

        ReceiveHistoryEntry entry{QStringLiteral("r-1"),
                                  QStringLiteral("docs/a.txt"),
                                  FileType::text,
                                  QStringLiteral("media"),
                                  QStringLiteral("/d/docs/a.txt"),
                                  false,
                                  5,
                                  QStringLiteral("Pad"),
                                  std::nullopt,
                                  wholeSecondNow()};
        await(history.addEntry(entry));
        // The expected value is the entry without its media id; all else must match.
        entry.mediaId.reset();
        KVR_COMPARE(history.state().first(), entry);
        QCOMPARE(history.state().size(), 2);
        const auto saved = MessageEntityDao::toReceiveHistoryEntry(*row(QStringLiteral("r-1")));
        KVR_COMPARE(saved.path, entry.path);
        QCOMPARE(saved.fileName, entry.fileName);
        QCOMPARE(saved.fileSize, entry.fileSize);
        // The settings outlast the container, so the list is emptied to keep it out of later runs.
        m_app->service()->store().setStringList(QStringLiteral("cv_receive_history"), {});
    }
};

// Runs on a QCoreApplication, without a GUI, and calls the test slots in the order they are
// declared.
QTEST_GUILESS_MAIN(TestOutboxHistory)
#include "tst_outbox_history.moc"
