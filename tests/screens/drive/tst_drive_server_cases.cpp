/*
 * Runs the application's real QML screens in one process against a local Apache with WebDAV
 * locations and a fake cloud account, and checks what the user sees against what lies on disk and
 * in the server's access log. The set-up fills the server folders, seeds the account's drives,
 * builds the application and signs in. Qt Test then runs the slots in the order they are declared,
 * and they build on each other: drives added or unlocked, the open folder and the received files
 * carry over from one slot to the next. A slot moved or run alone may therefore miss the screen it
 * starts from. The helpers at the top drive the forms and look up a transfer's state by file name.
 */
#include "support/apache_dav.h"
#include "support/await_future.h"
#include "support/fake_cloud.h"
#include "support/qml_app.h"
#include "support/stalling_proxy.h"

#include "cloud/api/cloud_api_client.h"
#include "cloud/api/kvr_api.h"
#include "core/files/destination.h"
#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"
#include "core/shell/window_watcher.h"
#include "core/state/container.h"
#include "drive/state/pan_state_notifier.h"
#include "drive/transfer/pan_file_state.h"
#include "drive/webdav/webdav_client.h"
#include "nearby/transfer/cross_file_converters.h"
#include "nearby/transfer/selected_sending_files_notifier.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace kvr;
using kvr::test::ApacheDav;
using kvr::test::FakeCloud;

// The drive screens against the server's harder cases: a Digest drive, a
// location without WebDAV, one that refuses deletes, a redirect, repeated
// downloads of one name and transfers cancelled while they run.
class DriveServerCasesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ApacheDav> m_dav;
    // The servers are declared before the application, so even without the explicit resets the
    // application, as their client, is destroyed first.
    std::unique_ptr<FakeCloud> m_cloud;
    std::unique_ptr<test::QmlApp> m_app;
    QTemporaryDir m_local;
    qint64 m_user = 0;

    // The operand is widened before the shift to keep the arithmetic in 64 bits. The size,
    // 1073741824 bytes, has to keep a transfer busy long enough for a test to see progress and
    // click cancel.
    static constexpr qint64 kLarge = qint64(1) << 30;

    // Dereferences the application, so it and the helpers that use it are usable only once
    // initTestCase has built m_app.
    Container &c() { return m_app->container(); }

    QString receiveDir() { return getUserFileSaveDir(c()); }
    QStringList filesIn(const QString &dir) const
    {
        // Hidden and system files are listed too, so a leftover partial file under a dotted name
        // would show up in the comparisons. The sort by name makes two listings comparable as
        // plain lists.
        return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    std::optional<PanFileState> transferOf(const QString &fileName)
    {
        // The loop does not stop at the first match, so with several transfers of one name the
        // last in the state's list wins. After two downloads of same.txt this is the second one.
        // Without a match the result is empty, and callers that dereference it wait for the
        // transfer first.
        std::optional<PanFileState> last;
        for (const PanFileState &s : c().read(panFileStateProvider).state())
            if (s.entity.fileName == fileName)
                last = s;
        return last;
    }
    // Waits for the transfer sheet's row of `fileName` to end with `state`.
    bool transferRowEndsWith(const QString &fileName, const QString &state)
    {
        // Both ends of the text are matched, so whatever the row shows between the name and the
        // state does not matter. For huge.bin a row that starts with "huge.bin - " and ends with "
        // - 任务已取消" fits.
        return m_app->waitUntil([&] {
            for (const QString &t : m_app->visibleTexts())
                if (t.startsWith(fileName + QStringLiteral(" - ")) && t.endsWith(state))
                    return true;
            return false;
        });
    }
    // Waits until the transfer of `fileName` has moved some bytes and is still running.
    bool runningWithProgress(const QString &fileName)
    {
        return m_app->waitUntil(
            [&] {
                // The transfer may not be listed yet on the first polls, hence the check of the
                // optional. An absent result alone would also fit a transfer that has not moved
                // anything, so the percentage and the notifier's own running list are asked as
                // well.
                const auto s = transferOf(fileName);
                return s && !s->result && s->percent > 0 && c().read(panStateProvider).isRunning(s->entity.id);
            },
            20000);
    }
    // The helpers built on QVERIFY return void, because a failed check leaves the function with a
    // bare return. testAnswer is used only when testFirst is set, and it may be a refusal: the
    // form is saved either way.
    void addThroughForm(const QString &name, const QString &url, bool testFirst, const QString &testAnswer)
    {
        QVERIFY(m_app->clickWhenShown(QStringLiteral("headerAdd")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("headerMenu_addDrive")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panFormName")));
        // The form puts in the name of the drive kind seeded in initTestCase, "NAS". Waiting for
        // it means the typed name comes after the form's own and is not mixed up with it.
        QVERIFY(m_app->waitUntil([&] {
            return m_app->item(QStringLiteral("panFormName"))->property("text").toString() == QStringLiteral("NAS");
        }));
        QVERIFY(m_app->fill(QStringLiteral("panFormName"), name));
        QVERIFY(m_app->fill(QStringLiteral("panFormServer"), url));
        QVERIFY(m_app->fill(QStringLiteral("panFormAccount"), ApacheDav::user()));
        QVERIFY(m_app->fill(QStringLiteral("panFormPassword"), ApacheDav::password()));
        if (testFirst) {
            QVERIFY(m_app->clickWhenShown(QStringLiteral("panFormTest")));
            QVERIFY2(m_app->waitForTextStartingWith(testAnswer), qPrintable(m_app->visibleTexts().join('|')));
        }
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panFormSave")));
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("保存成功！")));
        // Saving closes the form some time after the message. The caller clicks rows next, so both
        // the form's disappearance and the new row are awaited.
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("panFormName")); }));
        QVERIFY(m_app->waitForItem(QStringLiteral("panRow_") + name));
    }
    // Expects a drive that is still locked: only then does clicking its row lead to the password
    // field. On return the drive is unlocked and selected, so callers look for its entries
    // straight away.
    void unlock(const QString &rowName)
    {
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_") + rowName));
        QVERIFY(m_app->fill(QStringLiteral("panUnlockPassword"), ApacheDav::password()));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panUnlockButton")));
        QVERIFY2(m_app->waitForTextStartingWith(QStringLiteral("解锁成功！")),
                 qPrintable(m_app->visibleTexts().join('|')));
    }
    // The null "pwd" is what makes the drive arrive locked, with its address and account known but
    // no password. The panId matches the kind with id 3, and the uuid tells apart drives that
    // share it. m_user must be set before this is called.
    void seedLockedDrive(const QString &name, const QString &location, const QString &uuid)
    {
        m_cloud->content().addUserPan(m_user,
                                      {{"panId", 3},
                                       {"customName", name},
                                       {"pwd", QJsonValue()},
                                       {"serverUrl", m_dav->url(location)},
                                       {"account", ApacheDav::user()},
                                       {"uuid", uuid}});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_local.isValid());
        m_dav = std::make_unique<ApacheDav>();
        QVERIFY2(m_dav->start(), qPrintable(m_dav->error()));
        // The two files share a name but differ in content, so the download test can tell from the
        // bytes which copy landed under which name.
        m_dav->putFile(QStringLiteral("digest"), QStringLiteral("notes/same.txt"), "from notes");
        m_dav->putFile(QStringLiteral("digest"), QStringLiteral("plans/same.txt"), "from plans");
        m_dav->makeDir(QStringLiteral("digest"), QStringLiteral("big"));
        {
            // Resizing gives the file its length without writing a gigabyte of data from here. The
            // inner scope closes it before the folder is handed over.
            QFile big(m_dav->dataDir(QStringLiteral("digest")) + QStringLiteral("/big/huge.bin"));
            QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(kLarge));
        }
        m_dav->handOver(QStringLiteral("digest"));
        m_dav->putFile(QStringLiteral("nodelete"), QStringLiteral("keep.txt"), "keep");
        m_dav->makeDir(QStringLiteral("nodelete"), QStringLiteral("kept"));
        m_dav->handOver(QStringLiteral("nodelete"));
        // The file lies in the "basic" location, while the drive 跳转盘 points at "moved". Seeing
        // this name in that drive's listing therefore shows that the redirect was followed.
        m_dav->putFile(QStringLiteral("basic"), QStringLiteral("behind-redirect.txt"), "found");
        m_dav->handOver(QStringLiteral("basic"));

        CloudApiConfig config = buildCloudApiConfig();
        m_cloud = std::make_unique<FakeCloud>(config);
        m_user = m_cloud->addUser(QStringLiteral("13800000002"), QStringLiteral("pw-2"),
                                  Account{QStringLiteral("小禾"), QString(), QStringLiteral("13800000002"), 0});
        m_cloud->content().addPanKind({{"id", 3},
                                       {"name", "NAS"},
                                       {"type", "webdav"},
                                       {"offcialUrl", "https://nas.test.invalid"},
                                       {"logoUrl", QJsonValue("")},
                                       {"serverUrl", QJsonValue()}});
        // Seeded before the application exists and before the sign-in, so the first drive list it
        // gets from the cloud already holds all four.
        seedLockedDrive(QStringLiteral("禁删盘"), QStringLiteral("nodelete"), QStringLiteral("nodelete-pan"));
        seedLockedDrive(QStringLiteral("跳转盘"), QStringLiteral("moved"), QStringLiteral("moved-pan"));
        seedLockedDrive(QStringLiteral("外跳盘"), QStringLiteral("away"), QStringLiteral("away-pan"));
        seedLockedDrive(QStringLiteral("锁住的摘要盘"), QStringLiteral("digest"), QStringLiteral("digest-pan"));
        // The override points the application's cloud client at the fake server. It has to be
        // given at construction, before anything reads the provider.
        m_app = std::make_unique<test::QmlApp>(
            std::vector<Container::Override>{overrideWith(cloudApiConfigProvider, m_cloud->clientConfig())});
        QVERIFY(m_app->window());
        if (qEnvironmentVariableIsSet("KVR_TEST_LOG"))
            Logger::addListener([](const LogRecord &r) { qWarning() << r.loggerName << r.message << r.error; });
        // Signs in through the API instead of the sign-in page, since the screens under test begin
        // after that. The application is already up and must pick up the change of account by
        // itself.
        const Resp login = test::await(KvrApi::login(QStringLiteral("13800000002"), QStringLiteral("pw-2")));
        QCOMPARE(login.code, 0);
        // Four is the number of seedLockedDrive calls above; a drive added there changes this
        // count.
        QVERIFY(m_app->waitUntil([&] { return c().read(panStateProvider).state().size() == 4; }, 10000));
        QVERIFY(m_app->waitForItem(QStringLiteral("sectionTitle_我的云盘")));
    }

    void cleanupTestCase()
    {
        // The application goes first, so it does not outlive the cloud it talks to. Apache is left
        // to the destructor of the test object.
        m_app.reset();
        m_cloud.reset();
    }

    // A Digest drive passes "测试连接", is saved unlocked and can be browsed;
    // the digest challenge is answered without ever sending Basic credentials.
    void addAndBrowseDigestDrive()
    {
        // Empties the log so that the checks at the end see the requests of this drive and not
        // earlier ones.
        m_dav->clearAccessLog();
        addThroughForm(QStringLiteral("摘要盘"), m_dav->url(QStringLiteral("digest")), true,
                       QStringLiteral("连接成功！"));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_摘要盘")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_notes"), 10000));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_big")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panEntry_notes")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_same.txt")));
        const QStringList log = m_dav->accessLog();
        // The first check guards the second: without a Digest line, a log free of Basic could
        // simply mean that nothing was recorded.
        QVERIFY(!log.filter(QStringLiteral("Digest")).isEmpty());
        QVERIFY2(log.filter(QStringLiteral("Basic")).isEmpty(), qPrintable(log.join('\n')));
    }

    // The drive row's menu: "云盘设置" opens the form on that drive, in edit
    // mode with its name and address filled in.
    void rowMenuOpensTheDriveForm()
    {
        // Uses the row that addAndBrowseDigestDrive added.
        QVERIFY(m_app->click(QStringLiteral("panRow_摘要盘"), Qt::RightButton));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRowMenu_settings")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panFormKindName")));
        // The item can exist before its text is set, so both are polled together.
        QVERIFY(m_app->waitUntil([&] {
            const QQuickItem *name = m_app->item(QStringLiteral("panFormName"));
            return name && name->property("text").toString() == QStringLiteral("摘要盘");
        }));
        QCOMPARE(m_app->item(QStringLiteral("panFormServer"))->property("text").toString(),
                 m_dav->url(QStringLiteral("digest")));
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("panFormName")); }));
    }

    // A Digest drive listed without its password unlocks through the drive
    // page and opens its folders; its key never learns Basic.
    void unlockDigestDrive()
    {
        // This drive has the same address and account as 摘要盘, which was added with its password.
        // It is still locked because the cloud listed it without one.
        unlock(QStringLiteral("锁住的摘要盘"));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panEntry_plans"), 10000));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_same.txt")));
        QVERIFY(!WebDavClient::isBasicAuth(m_dav->url(QStringLiteral("digest")), ApacheDav::user()));
        // Back on the first drive the crumb still shows "notes", so each drive keeps its own open
        // folder. The next test starts its first download from there.
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_摘要盘")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panCrumb_notes")));
    }

    // A name that exists in the receive folder is never replaced: the first
    // download of same.txt gets "-2", the same name from another folder "-3",
    // and each row opens its own copy.
    void downloadsOfOneNameGetUniqueNames()
    {
        // A file the application did not write is put in the way first, which makes even the first
        // download a name clash.
        const QString receive = receiveDir();
        QDir().mkpath(receive);
        {
            QFile existing(receive + QStringLiteral("/same.txt"));
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.write("already here");
        }
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panDownload_same.txt")));
        // The button that opens the folder stands for a finished download, so it is the signal
        // that the file can be read.
        QVERIFY(m_app->waitForItem(QStringLiteral("panOpenFolder_same.txt"), 15000));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panCrumb_根目录")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panEntry_plans")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panCrumb_plans")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panDownload_same.txt")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panOpenFolder_same.txt"), 15000));

        // The exact list also rules out leftover partial files. "same-2.txt" sorts before
        // "same.txt" because '-' precedes '.' in character order.
        QCOMPARE(filesIn(receive), (QStringList{"same-2.txt", "same-3.txt", "same.txt"}));
        const auto read = [&](const QString &name) {
            QFile f(receive + '/' + name);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QCOMPARE(read(QStringLiteral("same.txt")), QByteArray("already here"));
        QCOMPARE(read(QStringLiteral("same-2.txt")), QByteArray("from notes"));
        QCOMPARE(read(QStringLiteral("same-3.txt")), QByteArray("from plans"));
        // The transfer keeps the server's name in fileName, while localPath carries the name given
        // on disk. transferOf returns the later of the two transfers, hence "-3".
        QCOMPARE(transferOf(QStringLiteral("same.txt"))->entity.localPath, receive + QStringLiteral("/same-3.txt"));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panCrumb_根目录")));

        // The file manager lists each download under the name it got.
        QVERIFY(m_app->click(QStringLiteral("navTab_fileManager")));
        QVERIFY(m_app->waitForItem(QStringLiteral("fileManagerRowName_1")));
        QStringList listed;
        // Rows are numbered from zero without gaps, so the first missing number ends the loop. Row
        // 1 was awaited above, so at least two rows are there.
        for (int row = 0; QQuickItem *name = m_app->item(QStringLiteral("fileManagerRowName_%1").arg(row)); ++row)
            listed << name->property("text").toString();
        // The plain same.txt was created by the test and not received, so it must not be listed
        // although it lies in the same folder.
        QVERIFY2(listed.contains(QStringLiteral("same-2.txt")) && listed.contains(QStringLiteral("same-3.txt")) &&
                     !listed.contains(QStringLiteral("same.txt")),
                 qPrintable(listed.join(QStringLiteral(", "))));
        // Returns to the drive page at its root, where cancelRunningDownload expects the "big"
        // folder.
        QVERIFY(m_app->click(QStringLiteral("navTab_connections")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_big")));
    }

    // A download cancelled from the transfer sheet while it runs leaves no
    // file in the receive folder and its row says so.
    void cancelRunningDownload()
    {
        const QStringList before = filesIn(receiveDir());
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panEntry_big")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panDownload_huge.bin")));
        // Cancelling only after bytes have moved makes this a stop in mid-transfer and not the
        // removal of a waiting task.
        QVERIFY(runningWithProgress(QStringLiteral("huge.bin")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panShowDownloads")));
        const qint64 id = transferOf(QStringLiteral("huge.bin"))->entity.id;
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panTransferCancel_") + QString::number(id)));
        QVERIFY(m_app->waitUntil([&] { return transferOf(QStringLiteral("huge.bin"))->result.has_value(); }, 20000));
        // A cancelled transfer ends with code -2, which sets it apart from the refused upload in
        // locationWithoutDav, which ends with -1.
        QCOMPARE(transferOf(QStringLiteral("huge.bin"))->result->code, -2);
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("任务被取消")));
        QVERIFY(transferRowEndsWith(QStringLiteral("huge.bin"), QStringLiteral(" - 任务已取消")));
        QCOMPARE(filesIn(receiveDir()), before);
        // the row offers the download again
        m_app->pressKey(Qt::Key_Escape);
        // The sheet has to be gone before the row is looked for. The drive stays in "big", which
        // is where the next test uploads to.
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("panTransferList")); }));
        QVERIFY(m_app->waitForItem(QStringLiteral("panDownload_huge.bin")));
    }

    // A 1 GiB outbox file uploaded into the open folder shows its progress in
    // the sheet; cancelled while it runs, nothing of it stays on the server.
    void cancelRunningUpload()
    {
        const QString local = m_local.filePath(QStringLiteral("upload.bin"));
        {
            QFile f(local);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(kLarge));
        }
        const QString serverFolder = m_dav->dataDir(QStringLiteral("digest")) + QStringLiteral("/big");
        // Taken before the upload starts; it holds huge.bin at least. Directories and hidden names
        // are included, so a temporary file or folder left by the server would count as a
        // difference.
        const QStringList before = QDir(serverFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        auto &outbox = c().read(selectedSendingFilesProvider);
        // The file must be in the outbox before the send button is clicked, so the call is
        // awaited.
        test::await(outbox.addFiles<QString>(&CrossFileConverters::convertFilePath, {local}));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("selectedFilesWidgetSend")));
        QVERIFY(runningWithProgress(QStringLiteral("upload.bin")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panShowUploads")));
        const qint64 id = transferOf(QStringLiteral("upload.bin"))->entity.id;
        QVERIFY(transferRowEndsWith(QStringLiteral("upload.bin"), QStringLiteral(" - 上传中")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panTransferCancel_") + QString::number(id)));
        QVERIFY(m_app->waitUntil([&] { return transferOf(QStringLiteral("upload.bin"))->result.has_value(); }, 20000));
        QCOMPARE(transferOf(QStringLiteral("upload.bin"))->result->code, -2);
        QVERIFY(transferRowEndsWith(QStringLiteral("upload.bin"), QStringLiteral(" - 任务已取消")));
        // the server drops the partial body once the request ends
        QVERIFY(m_app->waitUntil(
            [&] {
                return QDir(serverFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) == before;
            },
            10000));
        // A second look half a second later catches something that appears only after the folder
        // was clean once.
        QTest::qWait(500);
        QCOMPARE(QDir(serverFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("panTransferList")); }));
    }

    // Ending the program (the window's close, with no tray to go to) while a
    // drive upload runs asks first: "取消" keeps the program and the upload,
    // "退出" ends it. With nothing under way it ends at once.
    void quittingWhileAnUploadRunsAsksFirst()
    {
        WindowWatcher watcher(c(), *m_app->window()); // as the program watches its window
        int quits = 0;
        // The handler replaces the real exit with a counter, so the test process survives each
        // confirmed quit and can check how often one was asked for.
        watcher.setExitHandler([&] { ++quits; });
        // The event is delivered synchronously, so what the watcher decides at once can be checked
        // right after the call, as with the first quit below.
        const auto close = [&] {
            QCloseEvent event;
            QCoreApplication::sendEvent(m_app->window(), &event);
        };
        close();
        QCOMPARE(quits, 1);
        QVERIFY(!m_app->item(QStringLiteral("confirmDialogText")));

        // an upload to a server that stops taking it after 2 MB
        test::StallingProxy relay(m_dav->port(), 2 << 20);
        // The relay stands between the application and Apache and lives as long as this slot, so
        // the upload through it has to be ended before the slot returns.
        QVERIFY(relay.start());
        addThroughForm(QStringLiteral("半路盘"), relay.url(QStringLiteral("basic")), false, {});
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_半路盘")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_behind-redirect.txt"), 10000));
        const QString local = m_local.filePath(QStringLiteral("stuck.bin"));
        {
            QFile f(local);
            // The file is 64 MiB and the relay stops at 2 MiB, so about 3 percent gets through:
            // enough for runningWithProgress to see movement, too little for the upload to finish
            // while the dialogs are tested.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(qint64(64) << 20));
        }
        auto &outbox = c().read(selectedSendingFilesProvider);
        test::await(outbox.addFiles<QString>(&CrossFileConverters::convertFilePath, {local}));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("selectedFilesWidgetSend")));
        QVERIFY(runningWithProgress(QStringLiteral("stuck.bin")));
        const qint64 id = transferOf(QStringLiteral("stuck.bin"))->entity.id;

        close();
        // The number in the text counts unfinished transfers. The downloads and uploads ended by
        // earlier tests must not be in it, so it reads 1.
        QVERIFY(m_app->waitUntil(
            [&] { return m_app->showsText(QStringLiteral("还有 1 个网盘传输未完成，退出会中断它们。")); }));
        QVERIFY(m_app->showsText(QStringLiteral("确定要退出青禾渡吗？")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("confirmDialogCancel")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("confirmDialogText")); }));
        // Declining leaves the counter where the first close put it, and the upload is still among
        // the running ones.
        QCOMPARE(quits, 1);
        QVERIFY(c().read(panStateProvider).isRunning(id));
        close();
        QVERIFY(m_app->clickWhenShown(QStringLiteral("confirmDialogConfirm")));
        QVERIFY(m_app->waitUntil([&] { return quits == 2; }));

        // the test's program goes on: the upload is cancelled from its sheet
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panShowUploads")));
        // Ends the stuck upload before the relay goes away and before later tests start transfers
        // of their own.
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panTransferCancel_") + QString::number(id)));
        QVERIFY(m_app->waitUntil([&] { return transferOf(QStringLiteral("stuck.bin"))->result.has_value(); }));
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("panTransferList")); }));
    }

    // A location without WebDAV: the form's test shows the server's refusal, the
    // folder cannot be read, and an upload shows the refusal text.
    void locationWithoutDav()
    {
        // The connection test is refused here, yet the drive can still be saved; the rest of the
        // test needs its row.
        addThroughForm(QStringLiteral("无DAV盘"), m_dav->url(QStringLiteral("nodav")), true,
                       QStringLiteral("连接失败：服务器不允许此操作"));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_无DAV盘")));
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("“无DAV盘”无法读取目录：/，服务器不允许此操作")));
        const QString local = m_local.filePath(QStringLiteral("refused.txt"));
        {
            QFile f(local);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("refused");
        }
        auto &outbox = c().read(selectedSendingFilesProvider);
        test::await(outbox.addFiles<QString>(&CrossFileConverters::convertFilePath, {local}));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("selectedFilesWidgetSend")));
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("文件上传被禁止，请检查webdav设置"), 15000));
        // The refusal is stored as the transfer's result as well as shown, with -1 and not the -2
        // of a cancelled one.
        QCOMPARE(transferOf(QStringLiteral("refused.txt"))->result->code, -1);
        QVERIFY(!QFile::exists(m_dav->dataDir(QStringLiteral("nodav")) + QStringLiteral("/refused.txt")));
    }

    // A server that refuses DELETE with 403: deleting a file or a folder says
    // that this file, or this folder, of the drive may not be deleted, and both stay.
    void refusedDelete()
    {
        unlock(QStringLiteral("禁删盘"));
        // The file and the folder have different texts, 本文件 and 本文件夹, so the loop also checks that
        // the right kind is named.
        for (const auto &[name, refusal] :
             {std::pair{QStringLiteral("keep.txt"), QStringLiteral("“禁删盘”本文件不允许被删除")},
              std::pair{QStringLiteral("kept"), QStringLiteral("“禁删盘”本文件夹不允许被删除")}}) {
            QVERIFY(m_app->clickWhenShown(QStringLiteral("panDelete_") + name, 10000));
            QVERIFY(m_app->clickWhenShown(QStringLiteral("confirmDialogConfirm")));
            QVERIFY2(m_app->waitForTextStartingWith(refusal), qPrintable(name));
            // Looks on the server's disk and then in the list, since an entry dropped from the
            // screen alone would be just as wrong.
            QVERIFY(QFileInfo::exists(m_dav->dataDir(QStringLiteral("nodelete")) + '/' + name));
            QVERIFY(m_app->item(QStringLiteral("panEntry_") + name));
            // the toast goes before the next delete, so each answer is its own
            QVERIFY(m_app->waitUntil([&] { return !m_app->showsText(refusal); }, 10000));
        }
    }

    // A drive whose address answers 302 is followed to the new location:
    // unlocking succeeds and the listing there is shown. A redirect to another
    // origin is followed without the password, so that server refuses it.
    void redirectedDrive()
    {
        unlock(QStringLiteral("跳转盘"));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_behind-redirect.txt"), 10000));

        // Clears the requests of the first redirect, so that what follows belongs to the drive
        // that points at the other origin.
        m_dav->clearAccessLog();
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_外跳盘")));
        QVERIFY(m_app->fill(QStringLiteral("panUnlockPassword"), ApacheDav::password()));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panUnlockButton")));
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("解锁失败：")));
        // Log lines begin with the port that served them. The blank after the number keeps a
        // longer port with the same leading digits from matching.
        const QStringList elsewhere =
            m_dav->accessLog().filter(QRegularExpression(QStringLiteral("^%1 ").arg(m_dav->otherPort())));
        // Shows that the redirect was really followed; with an empty list the loop below would
        // pass without checking anything.
        QVERIFY(!elsewhere.isEmpty());
        for (const QString &line : elsewhere)
            QVERIFY2(line.endsWith(QStringLiteral("auth=-")), qPrintable(line));
    }

    // "测试连接" against an address that takes the connection and never
    // answers: leaving the form takes its "连接中..." overlay with it.
    void leavingTheFormEndsItsBusyOverlay()
    {
        // The server listens on a free port chosen by the system. Nothing here reads from or
        // writes to its connections, so the request stays open without an answer.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("headerAdd")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("headerMenu_addDrive")));
        QVERIFY(m_app->waitUntil([&] {
            const QQuickItem *name = m_app->item(QStringLiteral("panFormName"));
            return name && name->property("text").toString() == QStringLiteral("NAS");
        }));
        QVERIFY(m_app->fill(QStringLiteral("panFormServer"),
                            QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())));
        QVERIFY(m_app->fill(QStringLiteral("panFormAccount"), ApacheDav::user()));
        QVERIFY(m_app->fill(QStringLiteral("panFormPassword"), ApacheDav::password()));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panFormTest")));
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("连接中...")));
        // The event loop may already have taken the connection in while the overlay text was
        // awaited. The wait would then look for another one, so a pending connection counts as
        // well.
        QVERIFY(silent.waitForNewConnection(5000) || silent.hasPendingConnections());

        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("panFormName")); }));
        // The notifier's flag and the text on screen are checked separately: the state is cleared
        // first, and the overlay may take a moment longer to disappear.
        QVERIFY(m_app->waitUntil([&] { return !c().read(overlayProvider).state().busy; }));
        QVERIFY(m_app->waitUntil([&] { return !m_app->showsText(QStringLiteral("连接中...")); }));
    }
};

// Supplies main(), which creates the application object and runs the slots. The .moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(DriveServerCasesTest)
#include "tst_drive_server_cases.moc"
