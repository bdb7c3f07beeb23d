/*
 * Builds drive records by hand, passes them to the functions that turn them into rows, titles and
 * button states, and compares the results with literal texts. Three of the checks are table
 * driven: a _data slot fills the rows, and the slot of the same name runs once for each, fetching
 * the columns by name. Only the check of local copies touches the disk, in a temporary directory
 * of its own. The slots share no state, so they can run alone or in a different order.
 */
#include "home/drive/pan_actions.h"
#include "home/drive/pan_folder_rows.h"
#include "home/drive/pan_views.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kvr;

// What the drive screens draw from the drive state: row texts, the listing's
// local copies and file texts, the transfer titles, and where outbox files go.
class DriveViewsTest : public QObject {
    Q_OBJECT

    static UserPanState drive(const QString &uuid, std::optional<QString> customName, int status)
    {
        // All drives made here are alike but for uuid, custom name and status, so a difference
        // between two rows must come from one of these or from the listing and selection passed
        // along.
        UserPanInfo info{1,
                         customName,
                         QStringLiteral("http://nas.test/dav/"),
                         uuid,
                         QStringLiteral("alice"),
                         PanInfo{3, QStringLiteral("NAS"), QStringLiteral("https://nas.test/logo.png"), std::nullopt}};
        return {info, status, std::nullopt};
    }
    static DavEntry file(const QString &path, const QString &mime, qint64 size)
    {
        // The name is the part after the last slash, "/app.log" giving "app.log". A path ending in
        // a slash would give an empty name, so this suits files only. The time stays unset.
        return {path, false, path.section('/', -1), mime, size, std::nullopt};
    }

private slots:
    void driveRows()
    {
        const QList<UserPanState> drives{drive("a", std::nullopt, 0), drive("b", QStringLiteral("家里"), 4)};
        // Only drive "b" has a listing, so drive "a" takes the branch for a drive without a path.
        const PanSelectorData docs{QStringLiteral("b"), QStringLiteral("/docs"), {}, {}};
        const auto rows = panListRows(drives, {docs}, drives[1].data);
        QCOMPARE(rows.size(), 2);
        // Never listed: no path; no custom name: the kind's name.
        QCOMPARE(rows[0].title, QStringLiteral("NAS"));
        QCOMPARE(rows[0].subtitle, QStringLiteral("暂无路径"));
        QCOMPARE(rows[0].statusText, QString());
        QCOMPARE(rows[0].selected, false);
        QCOMPARE(rows[1].title, QStringLiteral("家里"));
        // The stored path "/docs" has no closing slash; the row adds one.
        QCOMPARE(rows[1].subtitle, QStringLiteral("当前路径：/docs/"));
        // Status 4 yields the error text, while status 0 above yields an empty one.
        QCOMPARE(rows[1].statusText, QStringLiteral("连接异常，请检查配置"));
        QCOMPARE(rows[1].selected, true);
        // A selection that is an older copy of the record highlights nothing.
        UserPanInfo older = drives[1].data;
        // The uuid is still "b", so a match on the uuid alone would wrongly highlight the row; the
        // custom name has to agree too.
        older.customName = QStringLiteral("旧名");
        QCOMPARE(panListRows(drives, {}, older)[1].selected, false);
    }

    void fileTexts_data()
    {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("sizeText");
        // Units change at 1024, not 1000: 1023 is still printed in bytes without decimals, 1024
        // becomes 1.0 KB, and 1536 / 1024 gives 1.5 KB.
        QTest::newRow("text") << "text/plain" << qint64(1023) << "text"
                              << "1023 B";
        QTest::newRow("gif is a plain file") << "image/gif" << qint64(1024) << "file"
                                             << "1.0 KB";
        QTest::newRow("jpg") << "image/jpg" << qint64(1048576) << "photo"
                             << "1.0 MB";
        QTest::newRow("mp4") << "video/mp4" << qint64(0) << "video"
                             << "0 B";
        QTest::newRow("no type") << "" << qint64(1536) << "file"
                                 << "1.5 KB";
    }
    void fileTexts()
    {
        QFETCH(QString, mime);
        QFETCH(qint64, size);
        QFETCH(QString, icon);
        QFETCH(QString, sizeText);
        QCOMPARE(panFileIcon(mime), icon);
        DavEntry entry = file(QStringLiteral("/f"), mime, size);
        QCOMPARE(panFileSubtitle(entry), sizeText);
        // The time is made as local 09:05 and stored in UTC, so the subtitle must convert it back
        // to local time. This makes the expected text hold in whatever time zone the test runs.
        // Month and day are printed without leading zeros, hours and minutes with them.
        entry.mTime = QDateTime(QDate(2024, 1, 5), QTime(9, 5)).toUTC();
        QCOMPARE(panFileSubtitle(entry), QStringLiteral("2024年1月5日 09:05  ") + sizeText);
    }

    // A file's buttons follow its local copy: open in place, show in the
    // folder, or download when the copy is gone.
    void localCopies()
    {
        QTemporaryDir dir;
        // A failing QVERIFY leaves only this lambda, but the test is still recorded as failed. The
        // file is closed, and its byte written out, when f goes out of scope.
        const auto write = [&](const QString &name) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        };
        write(QStringLiteral("app.log"));
        write(QStringLiteral("book.pdf"));
        // A record belongs to a listed file through panPath, which repeats the entry's path; the
        // key "k" is the one the selector data below carries.
        const auto record = [&](const QString &panPath, const QString &local) {
            return PanLocalEntity{1,     local.section('/', -1),      QStringLiteral("other"),
                                  1,     QStringLiteral("k"),         panPath,
                                  local, QDateTime::currentDateTime()};
        };
        // gone.zip has a record but was never written to disk, and never.txt has no record; both
        // must end up without a local path.
        PanSelectorData data{QStringLiteral("k"),
                             QStringLiteral("/"),
                             {DavEntry{QStringLiteral("/sub/"), true, QStringLiteral("sub"), {}, 0, std::nullopt},
                              file(QStringLiteral("/app.log"), {}, 1), file(QStringLiteral("/book.pdf"), {}, 1),
                              file(QStringLiteral("/gone.zip"), {}, 1), file(QStringLiteral("/never.txt"), {}, 1)},
                             {record(QStringLiteral("/app.log"), dir.filePath(QStringLiteral("app.log")) + '/'),
                              record(QStringLiteral("/book.pdf"), dir.filePath(QStringLiteral("book.pdf"))),
                              record(QStringLiteral("/gone.zip"), dir.filePath(QStringLiteral("gone.zip")))}};
        const auto rows = panFolderRows(data);
        QCOMPARE(rows.size(), 5);
        QCOMPARE(panFolderEntry(rows[0]).icon, QStringLiteral("folder"));
        QCOMPARE(rows[1].localPath, dir.filePath(QStringLiteral("app.log"))); // trailing "/" dropped
        // Both records have the type "other" and both entries an empty mime type, so the type
        // cannot be what lets the log, but not the PDF, open in place.
        QCOMPARE(rows[1].openInPlace, true);
        QCOMPARE(rows[2].localPath, dir.filePath(QStringLiteral("book.pdf")));
        QCOMPARE(rows[2].openInPlace, false);
        QCOMPARE(rows[3].localPath, QString()); // deleted since: download again
        QCOMPARE(rows[4].localPath, QString());
    }

    // A row's title says how far the transfer got and where it stands; a
    // failed row keeps why it failed once its toast has gone, and shows no
    // share of its bytes; only a row still waiting or running (or cancelled,
    // to say so again) has a cancel that does anything.
    void transferTitles_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<int>("code");    // -9: no answer yet
        QTest::addColumn<int>("running"); // -1 not running, 1 upload, 0 download, 2 queued
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("showsProgress");
        QTest::addColumn<bool>("cancellable");
        QTest::newRow("handed over") << 0.0 << -9 << -1 << ""
                                     << "a.bin - 0.00%"
                                     << "" << true << true;
        QTest::newRow("queued") << 0.0 << -9 << 2 << ""
                                << "a.bin - 0.00% - 等待中"
                                << "" << true << true;
        // The percent is a fraction from 0 to 1, printed with two decimals: 0.125 becomes 12.50%.
        QTest::newRow("uploading") << 0.125 << -9 << 1 << ""
                                   << "a.bin - 12.50% - 上传中"
                                   << "" << true << true;
        QTest::newRow("downloading") << 0.5 << -9 << 0 << ""
                                     << "a.bin - 50.00% - 下载中"
                                     << "" << true << true;
        QTest::newRow("done") << 1.0 << 0 << -1 << ""
                              << "a.bin - 100.00% - 已完成"
                              << "" << true << false;
        // what a failed transfer's bytes came to is not known: no share of it shows
        QTest::newRow("failed") << 0.3 << -1 << -1 << "传输长时间没有进展，已中断"
                                << "a.bin - 任务已失败"
                                << "传输长时间没有进展，已中断" << false << false;
        QTest::newRow("refused") << 0.0 << -1 << -1 << "网盘上已有同名文件"
                                 << "a.bin - 任务已失败"
                                 << "网盘上已有同名文件" << false << false;
        // A full byte count does not make a transfer done: the result code decides before the
        // percent does.
        QTest::newRow("refused once all was sent (507)") << 1.0 << -1 << -1 << "服务器存储空间不足"
                                                         << "a.bin - 任务已失败"
                                                         << "服务器存储空间不足" << false << false;
        // a cancelled transfer has nothing left to cancel
        QTest::newRow("cancelled") << 0.3 << -2 << -1 << "请求已取消"
                                   << "a.bin - 30.00% - 任务已取消"
                                   << "" << true << false;
    }
    void transferTitles()
    {
        QFETCH(double, percent);
        QFETCH(int, code);
        QFETCH(int, running);
        QFETCH(QString, msg);
        QFETCH(QString, title);
        QFETCH(QString, reason);
        PanFileState state;
        state.entity.fileName = QStringLiteral("a.bin");
        state.percent = percent;
        if (code != -9)
            state.result = Resp{code, msg, {}};
        // The one column splits into two arguments: 1 gives true, 0 gives false, -1 and 2 give no
        // direction, and only 2 sets the queued flag.
        QCOMPARE(panTransferTitle(state, running < 0 || running == 2 ? std::nullopt : std::optional<bool>(running == 1),
                                  running == 2),
                 title);
        QCOMPARE(panTransferReason(state), reason);
        // QTEST fetches the expected column itself, so these two need no QFETCH.
        QTEST(panTransferShowsProgress(state), "showsProgress");
        QTEST(panTransferCancellable(state), "cancellable");
    }

    void outboxTargets_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("target"); // empty: refused
        QTest::newRow("plain file") << "/a/b"
                                    << "x.txt"
                                    << "/a/b/x.txt";
        QTest::newRow("root") << ""
                              << "x.txt"
                              << "/x.txt";
        QTest::newRow("keeps folders") << "/a/"
                                       << "album/2024/x.jpg"
                                       << "/a/album/2024/x.jpg";
        // Such a name is refused whole, not resolved: "/a/../x.txt" would land outside the chosen
        // folder.
        QTest::newRow("dot-dot") << "/a/"
                                 << "../x.txt"
                                 << "";
        QTest::newRow("dot") << "/a/"
                             << "album/./x.txt"
                             << "";
        QTest::newRow("empty part") << "/a/"
                                    << "album//x.txt"
                                    << "";
    }
    void outboxTargets()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, target);
        // A refusal comes back as an empty optional, which value_or turns into the empty text the
        // table uses for it.
        QCOMPARE(PanActions::outboxTarget(folder, name).value_or(QString()), target);
    }
};

QTEST_GUILESS_MAIN(DriveViewsTest)
#include "tst_drive_views.moc"
