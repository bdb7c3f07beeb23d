// The file manager's list: the entries built from the three tables, the
// refresh that forgets the records of vanished files, removal and the media.

#include "cloud/account/user_provider.h"
#include "core/settings/persistence_service.h"
#include "core/state/container.h"
#include "database/database_holder.h"
#include "cloud/im/im_msg_provider.h"
#include "cloud/im/im_utils.h"
#include "cloud/transfer/im_file_msg_provider.h"
#include "drive/filemanager/file_manager_provider_notifier.h"
#include "nearby/transfer/cloud_history_copy.h"
#include "support/app_home.h"
#include "support/await_future.h"
#include "support/file_rows.h"
#include "support/test_env.h"
#include "support/wait.h"

#include <QTemporaryDir>
#include <QTest>

using namespace kvr;
using kvr::test::await;
using Rows = kvr::test::FileRows;

// QTest keeps column values as QVariant, so both enums have to be known as metatypes. The macro
// must stand at global scope, outside the namespace of the enums.
Q_DECLARE_METATYPE(kvr::FileType)
Q_DECLARE_METATYPE(kvr::FileManagerEntrySource)

class TstFileManagerList : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppHome> m_app;
    // Replaced by init before each test, so neither the list nor the sign-in is carried over in
    // memory. The application home behind it is shared by the whole run.
    std::unique_ptr<Container> m_container;
    // Assigning a new directory deletes the previous one with the files in it, so paths from one
    // test do not exist in the next.
    std::unique_ptr<QTemporaryDir> m_files;

    // Reads from whichever container is current; a reference kept from here must not outlive that
    // container.
    FileManagerProviderNotifier &files() { return m_container->read(fileManagerProvider); }
    // The account signed in on this device.
    void signedInAs(qint64 userId)
    {
        // The expiry lies an hour ahead (3600000 ms), so the token does not run out during a test.
        // The user id is the part that matters: it decides whose cloud rows a refresh may list.
        m_container->read(userProvider)
            .saveToken(
                Token{userId, QStringLiteral("t"), QStringLiteral("r"), QDateTime::currentMSecsSinceEpoch() + 3600000});
    }
    // Only builds the name; nothing is created. Tests use it bare for files that should be missing
    // and wrap it in Rows::touch for files that should exist.
    QString path(const QString &name) const { return m_files->filePath(name); }
    QStringList names()
    {
        // Keeps the list's own order, so comparing these names checks sorting as well as content,
        // and an index found here is valid for state() too.
        QStringList list;
        for (const FileManagerEntry &e : files().state())
            list << e.fileName();
        return list;
    }

private slots:
    void initTestCase() { m_app = std::make_unique<test::AppHome>(); }
    void init()
    {
        // The order counts: the tables are emptied before the new container exists, and the
        // sign-in comes last because it is stored through that container. Signing in earlier would
        // reach the container of the previous test, or none at all before the first one.
        Rows::clear();
        m_files = std::make_unique<QTemporaryDir>();
        m_container = m_app->newRun();
        signedInAs(Rows::kUserId);
    }
    // Drops the last container while m_app is still alive.
    void cleanupTestCase() { m_container.reset(); }

    void entrySourcePrintsItsName()
    {
        QCOMPARE(toDisplayString(FileManagerEntrySource::cloudAssistant),
                 QStringLiteral("FileManagerEntrySource.cloudAssistant"));
        // The number is fixed along with the printed name, so reordering the enumerators fails
        // here.
        QCOMPARE(int(FileManagerEntrySource::cloudDisk), 2);
    }

    // Each factory's type mapping and the fields it copies. Each entry is
    // named after its file, which was numbered when its name was taken.
    void factories_data()
    {
        QTest::addColumn<int>("table"); // 0 history, 1 cloud file (type as a code), 2 drive
        // Held as text for all three tables; for cloud rows the test turns it into a number with
        // toInt, "12" becoming 12.
        QTest::addColumn<QString>("type");
        QTest::addColumn<FileType>("expected");
        QTest::addColumn<FileManagerEntrySource>("source");
        const auto lan = FileManagerEntrySource::localNetwork;
        const auto cloud = FileManagerEntrySource::cloudAssistant;
        const auto disk = FileManagerEntrySource::cloudDisk;
        QTest::newRow("history image") << 0 << "image" << FileType::image << lan;
        QTest::newRow("history apk") << 0 << "apk" << FileType::apk << lan;
        // History rows store a type name, not a mime type, so "image/png" is unknown there and
        // falls back to other. Drive rows below accept both forms.
        QTest::newRow("history unknown name") << 0 << "image/png" << FileType::other << lan;
        QTest::newRow("cloud 10") << 1 << "10" << FileType::image << cloud;
        QTest::newRow("cloud 11") << 1 << "11" << FileType::video << cloud;
        QTest::newRow("cloud 12") << 1 << "12" << FileType::pdf << cloud;
        QTest::newRow("cloud 13") << 1 << "13" << FileType::text << cloud;
        QTest::newRow("cloud 14") << 1 << "14" << FileType::other << cloud;
        // Codes 10 to 13 each have a type of their own; 14 and 400 both end as other.
        QTest::newRow("cloud 400") << 1 << "400" << FileType::other << cloud;
        QTest::newRow("drive type name") << 2 << "pdf" << FileType::pdf << disk;
        QTest::newRow("drive mime video") << 2 << "video/mp4" << FileType::video << disk;
        QTest::newRow("drive mime other") << 2 << "application/zip" << FileType::other << disk;
    }
    void factories()
    {
        QFETCH(int, table);
        QFETCH(QString, type);
        QFETCH(FileType, expected);
        QFETCH(FileManagerEntrySource, source);
        const QDateTime time = Rows::at(5);
        FileManagerEntry e;
        if (table == 0) {
            MessageEntityTbData row;
            row.fileName = QStringLiteral("a.bin");
            row.fileType = type;
            // The recorded name is a.bin but the path ends in a-2.bin, so the check of fileName()
            // below shows which of the two the entry uses.
            row.path = QStringLiteral("/d/a-2.bin");
            row.fileSize = 42;
            row.timestamp = time;
            e = FileManagerEntry::fromCorvane(row);
            // origin() is a variant holding the source row. std::get throws
            // std::bad_variant_access if the entry carries a row of another table, so this checks
            // the kind of row as well as its content.
            QVERIFY(std::get<MessageEntityTbData>(e.origin()) == row);
        } else if (table == 1) {
            LocalFileMsgTbData row;
            row.id = 3;
            row.fileName = QStringLiteral("a.bin");
            row.fileType = type.toInt();
            row.fileLocalPath = QStringLiteral("/d/a-2.bin");
            row.fileSize = 42;
            LocalMsgDataTbData message;
            message.msgType = 1;
            message.timestamp = time; // the file row has no time of its own
            e = FileManagerEntry::fromFileHelper(row, message);
            QVERIFY(std::get<LocalFileMsgTbData>(e.origin()) == row);
        } else {
            PanLocalEntityTbData row;
            row.fileName = QStringLiteral("a.bin");
            row.fileType = type;
            row.localPath = QStringLiteral("/d/a-2.bin");
            row.fileSize = 42;
            row.timestamp = time;
            e = FileManagerEntry::fromPanLocalEntity(row);
            QVERIFY(std::get<PanLocalEntityTbData>(e.origin()) == row);
        }
        // The three branches use the same name, path, size and time, so one set of checks serves
        // them all; only type and source vary by row.
        QCOMPARE(e.fileType(), expected);
        QCOMPARE(e.source(), source);
        QCOMPARE(e.fileName(), QStringLiteral("a-2.bin"));
        QCOMPARE(e.filePath(), QStringLiteral("/d/a-2.bin"));
        QCOMPARE(e.fileSize(), qint64(42));
        QCOMPARE(e.timestamp(), time);
    }

    // One record each: whether the refresh lists it and whether its row stays.
    void refreshOneRecord_data()
    {
        // Being unlisted does not mean being forgotten. Three outcomes occur: listed and kept,
        // unlisted and deleted because the file has vanished, and unlisted but kept because the
        // row does not stand for a file that was once here. No record is listed while its row
        // goes.
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("rowKept");
        QTest::newRow("history file present") << "lanPresent" << true << true;
        QTest::newRow("history text") << "lanText" << false << true;
        QTest::newRow("history file gone") << "lanGone" << false << false;
        // An empty path names no file that could have vanished, so the row has to stay.
        QTest::newRow("history row without path") << "lanNoPath" << false << true;
        QTest::newRow("history file sent") << "lanSent" << true << true;
        QTest::newRow("history file sent before outcomes were kept") << "lanSentUnknown" << true << true;
        QTest::newRow("history send failed") << "lanSendFailed" << false << true;
        QTest::newRow("history send cancelled") << "lanSendCancelled" << false << true;
        QTest::newRow("cloud downloaded file present") << "cloudPresent" << true << true;
        QTest::newRow("cloud downloaded file gone") << "cloudGone" << false << false;
        // An uploaded file counts like a downloaded one: once the local file is gone, its row goes
        // too.
        QTest::newRow("cloud uploaded file gone") << "cloudUploadGone" << false << false;
        // The path is as missing as in the row for a vanished download, yet the record stays: a
        // download that has not finished cannot have lost its file.
        QTest::newRow("cloud file not downloaded yet") << "cloudNotYet" << false << true;
        // Its path holds an older file of the same name, which is not the download.
        QTest::newRow("cloud download failed over an older file") << "cloudFailed" << false << true;
        QTest::newRow("cloud file of a text message") << "cloudOfText" << false << true;
        // The time of a cloud entry comes from its message, so a file row without one cannot be
        // placed in the list. The row is left alone all the same.
        QTest::newRow("cloud file without message") << "cloudOrphan" << false << true;
        QTest::newRow("drive file present") << "panPresent" << true << true;
        QTest::newRow("drive file gone") << "panGone" << false << false;
        QTest::newRow("drive download without local path") << "panNoPath" << false << true;
    }
    void refreshOneRecord()
    {
        QFETCH(QString, record);
        QFETCH(bool, listed);
        QFETCH(bool, rowKept);
        // One file exists and the other is only a name. Records that point to the first yet stay
        // unlisted show that an existing file is not enough to be listed.
        const QString present = Rows::touch(path(QStringLiteral("f.bin")));
        const QString gone = path(QStringLiteral("gone.bin"));
        const QDateTime t = Rows::at(1);
        // The table whose rows are counted at the end; cloud records keep this default, while the
        // other two branches replace it.
        QString table = QStringLiteral("local_file_msg_tb");
        // The prefix of the record name picks the table. Within each branch the last case takes
        // whatever name is left, so a new or misspelt record name would silently run as that case;
        // a new one needs its own condition.
        if (record.startsWith(QLatin1String("lan"))) {
            table = QStringLiteral("message_entity_tb");
            if (record == QLatin1String("lanPresent"))
                Rows::lan(QStringLiteral("m1"), QStringLiteral("f.bin"), QStringLiteral("other"), present, 9, t);
            else if (record == QLatin1String("lanText"))
                Rows::lan(QStringLiteral("m1"), QString(), QStringLiteral("direct"), present, 0, t,
                          QStringLiteral("txt"));
            else if (record == QLatin1String("lanGone"))
                Rows::lan(QStringLiteral("m1"), QStringLiteral("f.bin"), QStringLiteral("other"), gone, 9, t);
            else if (record.startsWith(QLatin1String("lanSen")))
                // A sent file's status is its upload's outcome: 1 sent, -1 failed, -2 cancelled, 0 not kept.
                Rows::lan(QStringLiteral("m1"), QStringLiteral("f.bin"), QStringLiteral("other"), present, 9, t,
                          QStringLiteral("fileSend"),
                          record == QLatin1String("lanSent")                ? 1
                              : record == QLatin1String("lanSendFailed")    ? -1
                              : record == QLatin1String("lanSendCancelled") ? -2
                                                                            : 0);
            else
                Rows::lan(QStringLiteral("m1"), QStringLiteral("f.bin"), QStringLiteral("other"), QString(), 9, t);
        } else if (record.startsWith(QLatin1String("pan"))) {
            // Anything but the two names tested here, in practice panNoPath, gets an empty local
            // path.
            table = QStringLiteral("pan_local_entity_tb");
            const QString local = record == QLatin1String("panPresent") ? present
                : record == QLatin1String("panGone")                    ? gone
                                                                        : QString();
            Rows::pan(QStringLiteral("f.bin"), QStringLiteral("other"), local, 9, t);
        } else {
            // The orphan gets no message at all. The others get one of type 1, except for the text
            // message, which has type 0.
            if (record != QLatin1String("cloudOrphan"))
                Rows::cloudMessage(QStringLiteral("c1"), record == QLatin1String("cloudOfText") ? 0 : 1, t);
            // These three share the very same file row, with the file on disk; only their message
            // differs, so the message alone decides whether the file is listed.
            if (record == QLatin1String("cloudPresent") || record == QLatin1String("cloudOfText") ||
                record == QLatin1String("cloudOrphan"))
                Rows::cloudFile(QStringLiteral("c1"), QStringLiteral("f1"), QStringLiteral("f.bin"), 400, 9, present);
            else if (record == QLatin1String("cloudGone"))
                Rows::cloudFile(QStringLiteral("c1"), QStringLiteral("f1"), QStringLiteral("f.bin"), 400, 9, gone);
            else if (record == QLatin1String("cloudFailed"))
                Rows::cloudFile(QStringLiteral("c1"), QStringLiteral("f1"), QStringLiteral("f.bin"), 400, 9, present,
                                false, 3);
            else if (record == QLatin1String("cloudUploadGone"))
                Rows::cloudFile(QStringLiteral("c1"), QStringLiteral("f1"), QStringLiteral("f.bin"), 400, 9, gone,
                                true);
            else
                Rows::cloudFile(QStringLiteral("c1"), QStringLiteral("f1"), QStringLiteral("f.bin"), 400, 9, gone,
                                false, 0);
        }
        // The counts below are read straight after the future finishes, so a refresh must have
        // deleted the stale rows by then and not leave that for later.
        await(files().refreshData());
        // Each run has a single record of size 9, so the list holds one entry or none and the
        // total is 9 or 0.
        QCOMPARE(files().state().size(), listed ? 1 : 0);
        QCOMPARE(files().totalSize(), listed ? 9 : 0);
        QCOMPARE(Rows::count(table), rowKept ? 1 : 0);
    }

    // The list is newest first over all three sources; its total is the sum
    // of the sizes the rows record; overlapping refreshes never add up twice.
    void refreshOrdersAndTotals()
    {
        // Empty tables are a valid input: the refresh succeeds with an empty list and a total of
        // zero.
        await(files().refreshData());
        QVERIFY(files().state().isEmpty());
        QCOMPARE(files().totalSize(), 0);

        // The sizes 100, 2000 and 30000 fill different digits, so a wrong total tells which source
        // was missed or counted twice. The right sum is 32100; two overlapping refreshes that both
        // added to it would give 64200.
        Rows::lan(QStringLiteral("m1"), QStringLiteral("lan.txt"), QStringLiteral("text"),
                  Rows::touch(path(QStringLiteral("lan.txt"))), 100, Rows::at(2));
        // Two history rows, one received and one sent, share the message id m2 and a file that was
        // never created. Had they been counted, each would add 1 to the total.
        Rows::lan(QStringLiteral("m2"), QStringLiteral("old.txt"), QStringLiteral("text"),
                  path(QStringLiteral("old.txt")), 1, Rows::at(0));
        Rows::lan(QStringLiteral("m2"), QStringLiteral("old.txt"), QStringLiteral("text"),
                  path(QStringLiteral("old.txt")), 1, Rows::at(0), QStringLiteral("fileSend"));
        Rows::cloudMessage(QStringLiteral("c1"), 1, Rows::at(3));
        Rows::cloudFile(QStringLiteral("c1"), QStringLiteral("f1"), QStringLiteral("cloud.png"), 10, 2000,
                        Rows::touch(path(QStringLiteral("cloud.png"))));
        Rows::pan(QStringLiteral("disk.mp4"), QStringLiteral("video/mp4"),
                  Rows::touch(path(QStringLiteral("disk.mp4"))), 30000, Rows::at(1));

        // The second refresh starts before the first is awaited. Both futures have to finish, and
        // the result must equal that of a single refresh.
        auto first = files().refreshData();
        auto second = files().refreshData();
        await(first);
        await(second);
        // Newest first means times 3, 2, 1, which is neither the order the rows were added in nor
        // a grouping by source.
        QCOMPARE(names(),
                 (QStringList{QStringLiteral("cloud.png"), QStringLiteral("lan.txt"), QStringLiteral("disk.mp4")}));
        QCOMPARE(files().totalSize(), qint64(32100));
        // Both history rows of the vanished message are gone.
        QCOMPARE(Rows::count(QStringLiteral("message_entity_tb")), 1);

        // Images and videos only, in list order: code 10 is an image and video/mp4 a video, while
        // the text file is left out.
        const auto media = files().getMediaEntries();
        QCOMPARE(media.size(), 2);
        QCOMPARE(media[0].fileName(), QStringLiteral("cloud.png"));
        QCOMPARE(media[1].fileName(), QStringLiteral("disk.mp4"));

        // A file deleted outside the program stays listed until the next refresh.
        QFile::remove(path(QStringLiteral("lan.txt")));
        // The list is a stored result, not a live view of the disk; the refresh that follows takes
        // 100 off the total, leaving 32000.
        QCOMPARE(files().state().size(), 3);
        await(files().refreshData());
        QCOMPARE(names(), (QStringList{QStringLiteral("cloud.png"), QStringLiteral("disk.mp4")}));
        QCOMPARE(files().totalSize(), qint64(32000));
    }

    // Two entries of one path: the total counts the file once (the newest
    // entry's size); removing one takes both off the list, but only its own
    // row goes; the file stays unless asked.
    void removeEntryOfASharedPath()
    {
        // The history row (size 10) and a drive row (size 20) point to this one path; the history
        // row is the newer, so its size is the one that counts.
        const QString shared = Rows::touch(path(QStringLiteral("same.bin")));
        Rows::touch(path(QStringLiteral("other.bin")));
        Rows::lan(QStringLiteral("m1"), QStringLiteral("same.bin"), QStringLiteral("other"), shared, 10, Rows::at(2));
        Rows::pan(QStringLiteral("same.bin"), QStringLiteral("other"), shared, 20, Rows::at(1));
        Rows::pan(QStringLiteral("other.bin"), QStringLiteral("other"), path(QStringLiteral("other.bin")), 7,
                  Rows::at(0));
        await(files().refreshData());
        QCOMPARE(files().state().size(), 3);
        // 10 for the shared path plus 7 for other.bin; adding up all three entries would give 37.
        QCOMPARE(files().totalSize(), 17);

        // The newest entry comes first, so this is the history entry and not the drive entry of
        // the same path.
        const FileManagerEntry lanEntry = files().state().first();
        QCOMPARE(lanEntry.source(), FileManagerEntrySource::localNetwork);
        await(files().removeEntry(lanEntry, false));
        QCOMPARE(names(), QStringList{QStringLiteral("other.bin")});
        // 17 - 10 = 7. The drive row's 20 does not step in for the removed size, as that entry has
        // left the list as well.
        QCOMPARE(files().totalSize(), 7);
        QVERIFY(QFile::exists(shared));
        QCOMPARE(Rows::count(QStringLiteral("message_entity_tb")), 0);
        QCOMPARE(Rows::count(QStringLiteral("pan_local_entity_tb")), 2);

        // The next refresh lists the other one again, not the removed one.
        await(files().refreshData());
        QCOMPARE(names(), (QStringList{QStringLiteral("same.bin"), QStringLiteral("other.bin")}));
        QCOMPARE(files().state().first().source(), FileManagerEntrySource::cloudDisk);
        // Now the drive row is the only one for the path, so its own size counts: 20 + 7 = 27.
        QCOMPARE(files().totalSize(), 27);

        // With true the file itself is deleted too. The total falls by 20 to 7, and only the row
        // of other.bin is left.
        await(files().removeEntry(files().state().first(), true));
        QVERIFY(!QFile::exists(shared));
        QCOMPARE(Rows::count(QStringLiteral("pan_local_entity_tb")), 1);
        QCOMPARE(files().totalSize(), 7);
    }

    // The cloud files listed are those of the account signed in; another
    // account's rows are left as they are, even when their file is gone, and
    // a sign-in of another account reads the list again.
    void cloudFilesOfTheAccountSignedIn()
    {
        // Has to differ from Rows::kUserId, or both sets of rows would belong to one account.
        constexpr qint64 kOther = 8;
        Rows::cloudMessage(QStringLiteral("mine"), 1, Rows::at(1));
        Rows::cloudFile(QStringLiteral("mine"), QStringLiteral("f1"), QStringLiteral("mine.pdf"), 12, 5,
                        Rows::touch(path(QStringLiteral("mine.pdf"))));
        Rows::cloudMessage(QStringLiteral("theirs"), 1, Rows::at(2), kOther);
        Rows::cloudFile(QStringLiteral("theirs"), QStringLiteral("f2"), QStringLiteral("theirs.pdf"), 12, 6,
                        Rows::touch(path(QStringLiteral("theirs.pdf"))));
        Rows::cloudFile(QStringLiteral("theirs"), QStringLiteral("f3"), QStringLiteral("gone.pdf"), 12, 7,
                        path(QStringLiteral("gone.pdf")));
        await(files().refreshData());
        QCOMPARE(names(), QStringList{QStringLiteral("mine.pdf")});
        QCOMPARE(files().totalSize(), 5);
        // All three rows are still there, gone.pdf included: its file is missing, but it belongs
        // to an account that is not signed in.
        QCOMPARE(Rows::count(QStringLiteral("local_file_msg_tb")), 3);

        // No refresh is called here. The change of account has to start one by itself, and it runs
        // asynchronously, hence the wait.
        signedInAs(kOther);
        QVERIFY(test::waitUntil([&] { return names() == QStringList{QStringLiteral("theirs.pdf")}; }));
        // 3 - 1 = 2: gone.pdf goes now that its owner is signed in, while the row of the first
        // account stays. The count is read as soon as the new list appears, so the deletion must
        // be done by then.
        QCOMPARE(Rows::count(QStringLiteral("local_file_msg_tb")), 2); // its own vanished file is forgotten
    }

    // Signed in, a file sent or received over the local network to one of the
    // account's devices is also copied into their conversation (its message
    // marked as a local-network record): the list shows it once, under the
    // local network, and the total adds up the rows shown. Files that came
    // through the cloud are still listed as such.
    void aLocalNetworkFileCopiedToTheAccountIsListedOnce()
    {
        const QString received = Rows::touch(path(QStringLiteral("received.bin")));
        const QString sent = Rows::touch(path(QStringLiteral("sent.bin")));
        Rows::lan(QStringLiteral("m1"), QStringLiteral("received.bin"), QStringLiteral("other"), received, 100,
                  Rows::at(1));
        Rows::lan(QStringLiteral("m2"), QStringLiteral("sent.bin"), QStringLiteral("other"), sent, 20, Rows::at(2),
                  QStringLiteral("fileSend"), 1);
        // The account's copies, as the receive and the send side store them.
        const auto copy = [this](const QString &msgId, const QString &fileId, const QString &name, qint64 size,
                                 bool sentHere, const QString &localPath) {
            // The two device ids swap places with the direction: a file sent from here has did-me
            // as sender, a received one has did-peer.
            const QString own = QStringLiteral("did-me");
            const QString peer = QStringLiteral("did-peer");
            // The same record is used twice, saved as a file row and embedded as JSON in the
            // message, so both share the message id and file id.
            const MsgFileData file = lanFileRecord(msgId, FileDto{fileId, name, size}, sentHere, localPath);
            await(m_container->read(imFileMsgProvider).saveCorvaneFileMsg(file));
            const QString sender = sentHere ? own : peer;
            const QString receiver = sentHere ? peer : own;
            await(m_container->read(imMsgProvider)
                      .saveMsg(Rows::kUserId,
                               CloudMsgData{msgId, 1, 1, QString::fromUtf8(toJsonText(FileMsgReqBody{{file}})),
                                            QDateTime::currentDateTime(), sender, receiver,
                                            ImUtils::generateConversationKey(sender, receiver)},
                               true, 1));
        };
        copy(Rows::cloudId(QStringLiteral("copy-in")), Rows::cloudId(QStringLiteral("f1")),
             QStringLiteral("received.bin"), 100, false, received);
        copy(Rows::cloudId(QStringLiteral("copy-out")), Rows::cloudId(QStringLiteral("f2")), QStringLiteral("sent.bin"),
             20, true, sent);
        // Confirms that both copies were stored. Without this, their absence from the list below
        // could simply mean that saving had failed.
        QCOMPARE(Rows::count(QStringLiteral("local_file_msg_tb")), 2);
        // A genuine cloud file as a counterpart: leaving out the copies must not leave this one
        // out as well.
        Rows::cloudMessage(QStringLiteral("c1"), 1, Rows::at(0));
        Rows::cloudFile(QStringLiteral("c1"), QStringLiteral("f3"), QStringLiteral("cloud.pdf"), 12, 3,
                        Rows::touch(path(QStringLiteral("cloud.pdf"))));

        await(files().refreshData());
        QCOMPARE(
            names(),
            (QStringList{QStringLiteral("sent.bin"), QStringLiteral("received.bin"), QStringLiteral("cloud.pdf")}));
        const auto &list = files().state();
        QCOMPARE(list.at(0).source(), FileManagerEntrySource::localNetwork);
        QCOMPARE(list.at(1).source(), FileManagerEntrySource::localNetwork);
        QCOMPARE(list.at(2).source(), FileManagerEntrySource::cloudAssistant);
        // 100 + 20 + 3 = 123; listing the copies too would add another 120.
        QCOMPARE(files().totalSize(), qint64(123));
        // The conversation keeps its records.
        QCOMPARE(Rows::count(QStringLiteral("local_file_msg_tb")), 3);
    }

    // A cloud entry is removed by its file row's id.
    void removeCloudEntry()
    {
        // Both files hang on one message, so removing by message id would take b.pdf along; only
        // the id of the file row tells them apart.
        Rows::cloudMessage(QStringLiteral("c1"), 1, Rows::at(1));
        Rows::cloudFile(QStringLiteral("c1"), QStringLiteral("f1"), QStringLiteral("a.pdf"), 12, 5,
                        Rows::touch(path(QStringLiteral("a.pdf"))));
        Rows::cloudFile(QStringLiteral("c1"), QStringLiteral("f2"), QStringLiteral("b.pdf"), 12, 6,
                        Rows::touch(path(QStringLiteral("b.pdf"))));
        await(files().refreshData());
        // Looked up by name, because both entries take their time from the same message and
        // sorting by time does not settle which comes first.
        const auto a = files().state().at(names().indexOf(QStringLiteral("a.pdf")));
        await(files().removeEntry(a, false));
        QCOMPARE(names(), QStringList{QStringLiteral("b.pdf")});
        QCOMPARE(Rows::count(QStringLiteral("local_file_msg_tb")), 1);
        // The message survives the removal; b.pdf still depends on it to be listed.
        QCOMPARE(Rows::count(QStringLiteral("local_msg_data_tb")), 1);
    }

    // A database error fails the refresh and leaves the list as it was.
    void databaseErrorKeepsTheList()
    {
        Rows::pan(QStringLiteral("k.bin"), QStringLiteral("other"), Rows::touch(path(QStringLiteral("k.bin"))), 4,
                  Rows::at(1));
        await(files().refreshData());
        QCOMPARE(files().state().size(), 1);
        // Moving a table away makes queries on it fail while its rows survive. Table names cannot
        // be bound as SQL parameters, so they are put into the statement text. The names are
        // captured by copy, so the job given to the database does not depend on the caller's
        // variables.
        auto rename = [](const QString &from, const QString &to) {
            await(DatabaseHolder::get().run<void>([from, to](SqlConnection &db) {
                db.execute(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(from, to));
            }));
        };
        // Only the cloud table is missing; history and drive rows can still be read, so a refresh
        // could get part of the way before it fails.
        rename(QStringLiteral("local_file_msg_tb"), QStringLiteral("local_file_msg_tb_away"));
        // This new file is readable and would show up if a failed refresh published what it had
        // gathered so far.
        Rows::pan(QStringLiteral("l.bin"), QStringLiteral("other"), Rows::touch(path(QStringLiteral("l.bin"))), 5,
                  Rows::at(2));
        bool failed = false;
        try {
            // A failure inside the refresh reaches the caller as an exception thrown from await.
            await(files().refreshData());
        } catch (const std::exception &) {
            failed = true;
        }
        // The table is put back before anything is checked: a failing QVERIFY returns at once, and
        // the tests after it would then run without the table.
        rename(QStringLiteral("local_file_msg_tb_away"), QStringLiteral("local_file_msg_tb"));
        QVERIFY(failed);
        QCOMPARE(names(), QStringList{QStringLiteral("k.bin")});
        // Still the 4 of k.bin; 9 would mean that l.bin had been added although the refresh
        // failed.
        QCOMPARE(files().totalSize(), 4);
    }
};

QTEST_GUILESS_MAIN(TstFileManagerList)
#include "tst_file_manager_list.moc"
