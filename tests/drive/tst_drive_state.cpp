#include "support/app_home.h"
#include "support/apache_dav.h"
#include "support/await_future.h"
#include "support/rclone_dav.h"
#include "support/stalling_proxy.h"
#include "support/test_env.h"
#include "support/wait.h"

#include "core/files/destination.h"
#include "core/i18n/error_text.h"
#include "core/identity/device_info.h"
#include "core/navigation/overlay_notifier.h"
#include "core/settings/persistence_service.h"
#include "database/database_holder.h"
#include "drive/filemanager/file_manager_provider_notifier.h"
#include "drive/ops/pan_ops.h"
#include "drive/state/pan_loading_notifier.h"
#include "drive/state/pan_select_notifier.h"
#include "drive/state/pan_state_notifier.h"
#include "drive/transfer/pan_file_state.h"
#include "drive/webdav/webdav_error.h"
#include "home/drive/pan_actions.h"
#include "home/drive/pan_transfer_rows.h"
#include "nearby/http/http_client_set.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QTest>

#include <limits>

#include <unistd.h>

using namespace kvr;
using kvr::test::ApacheDav;
using kvr::test::await;
using kvr::test::RcloneDav;
using kvr::test::waitUntil;

namespace {

UserPanInfo drive(qint64 id, const QString &uuid, std::optional<QString> url,
                  const QString &account = ApacheDav::user())
{
    UserPanInfo info;
    info.id = id;
    info.uuid = uuid;
    info.serverUrl = std::move(url);
    info.account = account;
    info.panInfo = PanInfo{1, QStringLiteral("NAS"), {}, std::nullopt};
    return info;
}

DavEntry file(const QString &name, qint64 size, std::optional<qint64> secs)
{
    DavEntry e;
    e.name = name;
    e.path = '/' + name;
    e.size = size;
    if (secs)
        e.mTime = QDateTime::fromSecsSinceEpoch(*secs);
    return e;
}

DavEntry folder(const QString &name)
{
    DavEntry e;
    e.name = name;
    e.path = '/' + name + '/';
    e.isDir = true;
    return e;
}

QString writeLocal(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
        qFatal("cannot write test file");
    return path;
}

} // namespace

class TstDriveState : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppHome> m_app;
    std::unique_ptr<Container> m_container;
    std::unique_ptr<QTemporaryDir> m_receive; // files to upload
    QString m_downloads;
    ApacheDav m_dav;
    RcloneDav m_rclone;
    QStringList m_toasts;
    int m_case = 0;

    // A folder of its own on one of the servers the cases run against:
    // "apache" (Debian's default modules), "apache-nodelete" (refuses DELETE)
    // or "rclone".
    struct ServerFolder {
        QString url;     // the drive's address
        QString dataDir; // the server's folder behind it
        QString path;    // "/case-<n>/"
        std::function<void(const QString &, const QByteArray &)> put;
        std::function<void(const QString &)> mkdir;
        QString local(const QString &name) const { return dataDir + path + name; }
    };
    ServerFolder serverFolder(const QString &server)
    {
        ServerFolder f;
        f.path = QStringLiteral("/case-%1/").arg(++m_case);
        if (server == QLatin1String("rclone")) {
            f.url = m_rclone.url();
            f.dataDir = m_rclone.dataDir();
            f.put = [this](const QString &p, const QByteArray &b) { m_rclone.putFile(p, b); };
            f.mkdir = [this](const QString &p) { m_rclone.makeDir(p); };
        } else {
            const QString location =
                server == QLatin1String("apache") ? QStringLiteral("basic") : QStringLiteral("nodelete");
            f.url = m_dav.url(location);
            f.dataDir = m_dav.dataDir(location);
            f.put = [this, location](const QString &p, const QByteArray &b) { m_dav.putFile(location, p, b); };
            f.mkdir = [this, location](const QString &p) { m_dav.makeDir(location, p); };
        }
        f.mkdir(f.path.mid(1));
        return f;
    }

    // Waits until the server's log notes the end of a PUT under a hidden
    // upload name in the folder: the server has let go of a cut upload.
    bool cutPutEnded(const ServerFolder &at, bool rclone)
    {
        const QString put = at.path + QStringLiteral(".qinghedu-upload-");
        return waitUntil([&] {
            if (rclone) {
                const QStringList lines = m_rclone.log().split('\n');
                return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) {
                    return l.contains(put) && l.contains(QLatin1String(": PUT from"));
                });
            }
            const QStringList lines = m_dav.accessLog();
            return std::any_of(lines.cbegin(), lines.cend(),
                               [&](const QString &l) { return l.contains(QStringLiteral("PUT /basic") + put); });
        });
    }

    Container &fresh(std::vector<Container::Override> overrides = {})
    {
        m_container.reset();
        m_container = m_app->newRun(QStringLiteral("did-own"), std::move(overrides));
        m_toasts.clear();
        auto &overlay = m_container->read(overlayProvider);
        connect(&overlay, &NotifierBase::stateChanged, this, [this, &overlay] {
            if (!overlay.state().toast.isEmpty())
                m_toasts.append(overlay.state().toast);
        });
        return *m_container;
    }
    PanStateNotifier &pans() { return m_container->read(panStateProvider); }
    PanFileStateNotifier &files() { return m_container->read(panFileStateProvider); }
    PanSelectNotifier &browse() { return m_container->read(panSelectProvider); }
    WebDavClient clientOf(const QString &key) { return *pans().getWebDavClient(key); }
    // A Basic drive, unlocked and online.
    WebDavClient unlocked(const QString &uuid, const QString &location, qint64 id = 1)
    {
        return unlockedAt(uuid, m_dav.url(location), id);
    }
    WebDavClient unlockedAt(const QString &uuid, const QString &url, qint64 id = 1)
    {
        pans().addUserPan(drive(id, uuid, url));
        pans().setPanPass(uuid, ApacheDav::password());
        waitUntil([&] { return pans().getPanSate(uuid)->status >= 4; });
        return clientOf(uuid);
    }
    std::optional<Resp> resultOf(qint64 id)
    {
        const auto s = files().getPanFileState(id);
        return s ? s->result : std::nullopt;
    }
    qint64 lastRecordId() { return files().state().last().entity.id; }

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<test::AppHome>();
        QVERIFY2(m_dav.start(), qPrintable(m_dav.error()));
        QVERIFY2(m_rclone.start(), qPrintable(m_rclone.error()));
    }
    void init()
    {
        m_receive = std::make_unique<QTemporaryDir>();
        // the receive folder: the default one of the isolated home, emptied
        fresh();
        m_downloads = getUserFileSaveDir(*m_container);
        QDir(m_downloads).removeRecursively();
        QDir().mkpath(m_downloads);
    }
    void cleanupTestCase() { m_container.reset(); }

    // ---- path arithmetic and order ----

    void selectorPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("select");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("crumbs");
        QTest::newRow("empty") << ""
                               << "/"
                               << "/"
                               << "/" << QStringList{"根目录=/"};
        QTest::newRow("root") << "/"
                              << "/"
                              << "/"
                              << "/" << QStringList{"根目录=/"};
        QTest::newRow("one") << "/a"
                             << "/a/"
                             << "/"
                             << "a" << QStringList{"根目录=/", "a=/a"};
        QTest::newRow("two") << "/a/b/"
                             << "/a/b/"
                             << "/a/"
                             << "b" << QStringList{"根目录=/", "a=/a", "b=/a/b"};
        QTest::newRow("double slash") << "/a//b"
                                      << "/a//b/"
                                      << "/a//"
                                      << "b" << QStringList{"根目录=/", "a=/a", "b=/a/b"};
    }
    void selectorPaths()
    {
        QFETCH(QString, path);
        PanSelectorData data{QStringLiteral("k"), path, {}, {}};
        QTEST(data.getSelectPath(), "select");
        QTEST(data.getParentPath(), "parent");
        QTEST(data.getFolderName(), "name");
        QStringList crumbs;
        for (const auto &f : data.generateFolders())
            crumbs << f.name + '=' + f.path;
        QTEST(crumbs, "crumbs");
    }

    void entriesOrder()
    {
        QList<DavEntry> entries{file("old", 5, 100),
                                folder("f1"),
                                file("undated-small", 1, std::nullopt),
                                file("new", 1, 300),
                                folder("f2"),
                                file("same-big", 9, 200),
                                file("undated-big", 7, std::nullopt),
                                file("same-small", 2, 200)};
        sortDavEntries(entries);
        QStringList names;
        for (const auto &e : entries)
            names << e.name;
        QCOMPARE(names,
                 (QStringList{"f1", "f2", "new", "same-big", "same-small", "old", "undated-big", "undated-small"}));
    }

    // ---- the drive list ----

    void listStatuses()
    {
        m_app->service()->setPanPass("d-basic", ApacheDav::password());
        m_app->service()->setPanPass("d-noaddr", "pw");
        m_app->service()->setPanPass("d-wrong", "not it");
        m_app->service()->setPanPass("d-catalogue", ApacheDav::password());
        auto catalogue = drive(5, "d-catalogue", std::nullopt);
        catalogue.panInfo.serverUrl = m_dav.url("digest");
        pans().firstInit({drive(1, "d-locked", m_dav.url("basic")), drive(2, "d-noaddr", std::nullopt),
                          drive(3, "d-basic", m_dav.url("basic")), drive(4, "d-wrong", m_dav.url("basic")), catalogue});
        QCOMPARE(pans().getPanSate("d-locked")->status, 1);
        QCOMPARE(pans().getPanSate("d-noaddr")->status, 2);
        QCOMPARE(pans().getPanSate("d-basic")->status, 3);
        QVERIFY(waitUntil([&] {
            return pans().getPanSate("d-basic")->status == 5 && pans().getPanSate("d-wrong")->status == 4 &&
                pans().getPanSate("d-catalogue")->status == 5;
        }));
        QVERIFY(!pans().getWebDavClient("d-locked"));
        QVERIFY(!pans().getWebDavClient("d-noaddr"));
        QCOMPARE(pans().getWebDavClient("d-catalogue")->url(), m_dav.url("digest"));
        // the password stays out of what QML reads
        QVERIFY(!QJsonDocument::fromVariant(pans().stateVariant()).toJson().contains(ApacheDav::password().toUtf8()));

        // update keeps password and status
        auto renamed = drive(3, "d-basic", m_dav.url("basic"));
        renamed.customName = QStringLiteral("家里");
        pans().updateUserPan(renamed);
        QCOMPARE(pans().getPanSate("d-basic")->data.customName, std::optional<QString>("家里"));
        QCOMPARE(pans().getPanSate("d-basic")->status, 5);
        QCOMPARE(pans().getPanPass("d-basic"), std::optional<QString>(ApacheDav::password()));

        // unknown key: nothing stored; delete forgets the stored password
        pans().setPanPass("nobody", "x");
        QVERIFY(!m_app->service()->getPanPass("nobody"));
        pans().deleteUserPan(drive(3, "d-basic", {}));
        QVERIFY(!pans().getPanSate("d-basic"));
        QVERIFY(!m_app->service()->getPanPass("d-basic"));
        QVERIFY(m_app->service()->getPanPass("d-wrong"));

        pans().clear();
        QVERIFY(pans().state().isEmpty());
        QVERIFY(!pans().getPanPass("d-wrong") && !pans().getPanSate("d-wrong") && !pans().getWebDavClient("d-wrong"));
    }

    void deletedDuringCheckStaysDeleted()
    {
        pans().addUserPan(drive(1, "d1", m_dav.url("basic")));
        pans().setPanPass("d1", ApacheDav::password());
        QCOMPARE(pans().getPanSate("d1")->status, 3);
        const QFuture<void> check = pans().refreshState("d1"); // answered after the deletion
        pans().deleteUserPan(drive(1, "d1", {}));
        pans().addUserPan(drive(2, "d2", m_dav.url("basic")));
        await(check);
        QCOMPARE(pans().state().size(), 1);
        QCOMPARE(pans().state().first().data.uuid, QStringLiteral("d2"));
    }

    // ---- browsing ----

    void browsing()
    {
        m_dav.makeDir("basic", "browse/sub");
        m_dav.putFile("basic", "browse/old.txt", "old");
        m_dav.putFile("basic", "browse/got.txt", "downloaded before");
        const WebDavClient client = unlocked("b1", "basic");
        // a record of an earlier download of got.txt
        PanLocalEntityTbCompanion rec;
        rec.fileName = "got.txt", rec.fileType = "text/plain", rec.fileSize = 17, rec.webdavClientId = "b1";
        rec.panPath = "/browse/got.txt", rec.localPath = "/somewhere/got.txt",
        rec.timestamp = QDateTime::currentDateTime();
        await(PanEntityDao(DatabaseHolder::get()).addRecord(rec));

        QVERIFY(await(browse().selectFolder(client, "/browse")));
        auto data = *browse().getPanSelectorData("b1");
        QCOMPARE(data.path, QStringLiteral("/browse"));
        QCOMPARE(data.files.size(), 3);
        QVERIFY(data.files.first().isDir);
        QCOMPARE(data.localEntities.size(), 1);
        QCOMPARE(data.localEntities.first().panPath, std::optional<QString>("/browse/got.txt"));
        QCOMPARE(data.localEntities.first().id, qint64(0));
        QCOMPARE(m_container->read(panLoadingProvider).state().key, std::optional<QString>("b1"));
        QVERIFY(waitUntil([&] { return m_container->read(panLoadingProvider).state() == LoadingState{}; }));

        // a failed listing keeps the folder and says so
        QVERIFY(!await(browse().selectFolder(client, "/browse/missing/")));
        QCOMPARE(browse().getPanSelectorData("b1")->path, QStringLiteral("/browse"));
        QCOMPARE(m_toasts.last(), QStringLiteral("“NAS”无法读取目录：/browse/missing/，可能路径不存在，或者网络异常"));

        // a refresh aimed at another folder does nothing
        m_dav.putFile("basic", "browse/later.txt", "x");
        browse().selectCurrent(client, QStringLiteral("/elsewhere/"));
        QVERIFY(m_container->read(panLoadingProvider).state().state != 1); // a listing starts it at once
        QCOMPARE(browse().getPanSelectorData("b1")->files.size(), 3);
        browse().selectCurrent(client, QStringLiteral("/browse/"));
        QVERIFY(waitUntil([&] { return browse().getPanSelectorData("b1")->files.size() == 4; }));
        browse().selectCurrentParentDir(client);
        QVERIFY(waitUntil([&] { return browse().getPanSelectorData("b1")->path == QLatin1String("/"); }));
    }

    // A server that refuses the listing (a wrong password, no access) is no
    // missing folder: the toast (naming the drive) and the drive's failure
    // say why, until a listing of the drive succeeds; a folder the drive
    // showed goes, the refusal taking its place.
    void refusedListingsSaySo_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("reason");
        QTest::newRow("wrong password") << "basic"
                                        << "wrong"
                                        << "用户名或密码错误";
        QTest::newRow("403") << "denied" << ApacheDav::password() << "没有访问权限";
    }
    void refusedListingsSaySo()
    {
        QFETCH(QString, location);
        QFETCH(QString, password);
        QFETCH(QString, reason);
        pans().addUserPan(drive(1, "refused", m_dav.url(location)));
        pans().setPanPass("refused", password);
        const WebDavClient client = clientOf("refused");
        QVERIFY(!await(browse().selectFolder(client, "/")));
        QCOMPARE(m_toasts.last(), QStringLiteral("“NAS”无法读取目录：/，服务器拒绝访问：") + reason);
        QVERIFY(browse().failure("refused") == (PanSelectNotifier::Failure{"/", "服务器拒绝访问：" + reason, true}));
        QVERIFY(!browse().getPanSelectorData("refused"));

        // a folder that is not there is no refusal
        const WebDavClient right("refused", m_dav.url("basic"), ApacheDav::user(), ApacheDav::password());
        QVERIFY(!await(browse().selectFolder(right, "/not-there/")));
        QCOMPARE(m_toasts.last(), QStringLiteral("“NAS”无法读取目录：/not-there/，可能路径不存在，或者网络异常"));
        QCOMPARE(browse().failure("refused")->refused, false);
        QVERIFY(await(browse().selectFolder(right, "/")));
        QVERIFY(!browse().failure("refused"));
        QVERIFY(!browse().getPanSelectorData("refused")->files.isEmpty());

        // refused once it showed a folder: the folder is shown no longer, the refusal is
        QVERIFY(!await(browse().selectFolder(client, "/")));
        QVERIFY(browse().getPanSelectorData("refused")->files.isEmpty());
        QCOMPARE(browse().failure("refused")->text(), QStringLiteral("无法读取目录：/，服务器拒绝访问：") + reason);
    }

    // The loading line: a listing marks it loading, then finishing (the
    // screen fills it), and it returns to idle once the fill had its time. A
    // failure while it finishes shows for that time again; a failure after
    // it stays until the next listing.
    void loadingLine()
    {
        auto &loading = m_container->read(panLoadingProvider);
        const int finishMs = PanLoadingNotifier::kLoadingFinishMs;
        const int early = finishMs / 10; // a coarse timer may fire this much early
        QList<LoadingState> seen;
        QObject watch;
        connect(&loading, &NotifierBase::stateChanged, &watch, [&] { seen.append(loading.state()); });
        QElapsedTimer clock;

        clock.start();
        loading.setProgress(QStringLiteral("d1"));
        loading.setFinish(QStringLiteral("d1"));
        QVERIFY(seen == (QList<LoadingState>{{1, 0, {}, QStringLiteral("d1")}, {1, 1, {}, QStringLiteral("d1")}}));
        QVERIFY(waitUntil([&] { return loading.state() == LoadingState{}; }));
        QVERIFY2(clock.elapsed() >= finishMs - early, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(seen.size(), 3);

        // failed while finishing, half-way through: the error shows for the
        // whole time again (on a machine too slow to be half-way, at once)
        loading.setProgress(QStringLiteral("d1"));
        loading.setFinish(QStringLiteral("d1"));
        clock.restart();
        QVERIFY(waitUntil([&] { return clock.elapsed() >= finishMs / 2; }));
        if (loading.state() == LoadingState{}) {
            loading.setProgress(QStringLiteral("d1"));
            loading.setFinish(QStringLiteral("d1"));
        }
        loading.setFail(QStringLiteral("d1"));
        clock.restart();
        QVERIFY(loading.state() == (LoadingState{-1, 0, {}, QStringLiteral("d1")}));
        QVERIFY(waitUntil([&] { return loading.state() == LoadingState{}; }));
        QVERIFY2(clock.elapsed() >= finishMs - early, qPrintable(QString::number(clock.elapsed())));

        // failed after the line ended: a deadline later than any of the
        // line's has passed and the failure still shows
        loading.setProgress(QStringLiteral("d1"));
        loading.setFail(QStringLiteral("d1"));
        bool later = false;
        QTimer::singleShot(2 * finishMs, &watch, [&] { later = true; });
        QVERIFY(waitUntil([&] { return later; }));
        QCOMPARE(loading.state().state, -1);
    }

    // A finished upload lists the shown folder again when it went into it,
    // or below it into a folder the shown listing lacks; not otherwise.
    void uploadRefreshesItsBranch_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("lists");
        QTest::newRow("the shown folder") << "/branch" << true;
        QTest::newRow("the shown folder, with slash") << "/branch/" << true;
        QTest::newRow("a new folder below") << "/branch/new" << true;
        QTest::newRow("deep in a new folder") << "/branch/new/a/b" << true;
        QTest::newRow("in a listed folder") << "/branch/old" << false;
        QTest::newRow("deep in a listed folder") << "/branch/old/a" << false;
        QTest::newRow("a sibling with the same start") << "/branches/x" << false;
        QTest::newRow("the parent") << "" << false;
        QTest::newRow("elsewhere") << "/other/branch" << false;
    }
    void uploadRefreshesItsBranch()
    {
        QFETCH(QString, folder);
        QFETCH(bool, lists);
        m_dav.makeDir("basic", "branch/old");
        const WebDavClient client = unlocked("r1", "basic");
        auto &loading = m_container->read(panLoadingProvider);
        QVERIFY(await(browse().selectFolder(client, "/branch/")));
        QVERIFY(waitUntil([&] { return loading.state() == LoadingState{}; }));
        browse().refreshAfterUpload(client, folder);
        // a listing starts the loading line at once
        QCOMPARE(loading.state().state == 1, lists);
        QVERIFY(waitUntil([&] { return loading.state() == LoadingState{}; }));
    }

    // ---- transfers ----

    // Two uploads to one drive: one runs, the other waits for the pump; both
    // arrive, and the open folder is listed again.
    void uploadsQueueOnOneWorker()
    {
        const WebDavClient client = unlocked("u1", "basic");
        QVERIFY(await(browse().selectFolder(client, "/up/")) == false); // not there yet
        m_dav.makeDir("basic", "up");
        QVERIFY(await(browse().selectFolder(client, "/up/")));
        const QString a = writeLocal(m_receive->filePath("src/a.bin"), 300000);
        const QString b = writeLocal(m_receive->filePath("src/b.bin"), 1000);
        await(pans().addSendEntry(client,
                                  {0, "a.bin", "other", 300000, "u1", "/up/a.bin", a, QDateTime::currentDateTime()}));
        await(pans().addSendEntry(client,
                                  {0, "b.bin", "other", 1000, "u1", "/up/b.bin", b, QDateTime::currentDateTime()}));
        QCOMPARE(files().state().size(), 2);
        QCOMPARE(pans().pendingCount(), 1);
        const qint64 first = files().state()[0].entity.id, second = files().state()[1].entity.id;
        QVERIFY(first > 0 && second > first);
        QVERIFY(pans().isRunning(first));
        QVERIFY(waitUntil([&] { return resultOf(second).has_value(); }));
        QCOMPARE(resultOf(first)->code, 0);
        QCOMPARE(resultOf(second)->code, 0);
        QCOMPARE(files().getPanFileState(first)->percent, 1.0);
        QCOMPARE(QFileInfo(m_dav.dataDir("basic") + "/up/a.bin").size(), 300000);
        QVERIFY(waitUntil([&] { return browse().getPanSelectorData("u1")->files.size() == 2; }));
        // the listing now marks the uploaded files
        QCOMPARE(browse().getPanSelectorData("u1")->localEntities.size(), 2);

        // a drive not in the list: nothing at all
        await(pans().addSendEntry(WebDavClient("gone", m_dav.url("basic"), "u", "p"),
                                  {0, "c", "other", 1, "gone", "/c", a, QDateTime::currentDateTime()}));
        QCOMPARE(files().state().size(), 2);
    }

    // A download never replaces a file: the second gets "-2"; the record
    // holds the name it got. A compressed answer still completes.
    void downloadsGetUniqueNames_data()
    {
        QTest::addColumn<QString>("location");
        QTest::newRow("plain") << "basic";
        QTest::newRow("gzip") << "gzip";
    }
    void downloadsGetUniqueNames()
    {
        QFETCH(QString, location);
        QByteArray content;
        for (int i = 0; i < 5000; ++i)
            content += "line " + QByteArray::number(i) + '\n';
        m_dav.putFile(location, "dl/report.txt", content);
        const WebDavClient client = unlocked("dl-" + location, location);
        DavEntry entry;
        for (const auto &e : await(client.readDir("/dl/")))
            entry = e;
        for (int round = 0; round < 2; ++round) {
            await(pans().addDownloadEntry(client, entry));
            const qint64 id = lastRecordId();
            QVERIFY(waitUntil([&] { return resultOf(id).has_value(); }));
            QCOMPARE(resultOf(id)->code, 0);
        }
        const QString dir = m_downloads;
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), (QStringList{"report-2.txt", "report.txt"}));
        QFile f(dir + "/report-2.txt");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        QCOMPARE(files().state().last().entity.localPath, std::optional<QString>(dir + "/report-2.txt"));
        const auto rows = await(PanEntityDao(DatabaseHolder::get()).getByPanPath("/dl/report.txt"));
        QCOMPARE(rows.last().localPath, dir + "/report-2.txt");
        QCOMPARE(files().state().last().percent, 1.0);
    }

    // Only a transfer that ended well makes a local copy of the server's file:
    // a refused upload of an existing name does not, and a later download of
    // that file does although the refused record is older.
    void onlyFinishedTransfersAreLocalCopies()
    {
        m_dav.putFile("basic", "kept/report.txt", "server's");
        const WebDavClient client = unlocked("f1", "basic");
        const QString mine = writeLocal(m_receive->filePath("src/report.txt"), 3);
        await(pans().addSendEntry(
            client, {0, "report.txt", "text", 3, "f1", "/kept/report.txt", mine, QDateTime::currentDateTime()}));
        const qint64 refused = lastRecordId();
        QVERIFY(waitUntil([&] { return resultOf(refused).has_value(); }));
        QCOMPARE(resultOf(refused)->code, -1);
        QVERIFY(await(browse().selectFolder(client, "/kept/")));
        QCOMPARE(browse().getPanSelectorData("f1")->files.size(), 1);
        QCOMPARE(browse().getPanSelectorData("f1")->localEntities.size(), 0);

        await(pans().addDownloadEntry(client, browse().getPanSelectorData("f1")->files.first()));
        const qint64 downloaded = lastRecordId();
        QVERIFY(waitUntil([&] { return resultOf(downloaded).has_value(); }));
        QCOMPARE(resultOf(downloaded)->code, 0);
        // the finished download lists the folder again
        QVERIFY(waitUntil([&] { return browse().getPanSelectorData("f1")->localEntities.size() == 1; }));
        QCOMPARE(browse().getPanSelectorData("f1")->localEntities.first().localPath,
                 std::optional<QString>(m_downloads + "/report.txt"));
    }

    // Cancel: a waiting transfer leaves the queue, the running one stops on its
    // worker and a cancelled download leaves nothing behind.
    void cancelQueuedAndRunning()
    {
        m_dav.putFile("basic", "big/large.bin", QByteArray());
        QVERIFY(::truncate(QFile::encodeName(m_dav.dataDir("basic") + "/big/large.bin").constData(), qint64(1) << 30) ==
                0);
        const WebDavClient client = unlocked("c1", "basic");
        DavEntry entry;
        for (const auto &e : await(client.readDir("/big/")))
            entry = e;
        const QString small = writeLocal(m_receive->filePath("src/s.bin"), 10);
        await(pans().addDownloadEntry(client, entry));
        const qint64 running = lastRecordId();
        await(pans().addSendEntry(client,
                                  {0, "s.bin", "other", 10, "c1", "/big/s.bin", small, QDateTime::currentDateTime()}));
        const qint64 queued = lastRecordId();
        QCOMPARE(pans().pendingCount(), 1);

        pans().cancelTransfer(queued);
        QCOMPARE(pans().pendingCount(), 0);
        QCOMPARE(resultOf(queued)->code, -2);
        // a second tap says it was cancelled
        pans().cancelTransfer(queued);
        QCOMPARE(m_toasts, QStringList{QStringLiteral("任务已被取消")});
        // a later upload waits behind the download: the queue's turn that takes
        // it shows that the cancelled one was not taken
        await(pans().addSendEntry(client,
                                  {0, "m.bin", "other", 10, "c1", "/big/m.bin", small, QDateTime::currentDateTime()}));
        const qint64 later = lastRecordId();

        QVERIFY(waitUntil([&] { return files().getPanFileState(running)->percent > 0.001; }));
        pans().cancelTransfer(running);
        QVERIFY(waitUntil([&] { return resultOf(running).has_value(); }));
        QCOMPARE(resultOf(running)->code, -2);
        QCOMPARE(m_toasts.last(), QStringLiteral("任务被取消"));
        QVERIFY(waitUntil([&] { return QDir(m_downloads).entryList(QDir::Files | QDir::Hidden).isEmpty(); }));
        // a second tap after the cancel only says so
        pans().cancelTransfer(running);
        QCOMPARE(m_toasts.last(), QStringLiteral("任务已被取消"));
        QVERIFY(waitUntil([&] { return resultOf(later).has_value(); }));
        QCOMPARE(resultOf(later)->code, 0);
        QVERIFY(!QFileInfo::exists(m_dav.dataDir("basic") + "/big/s.bin"));
    }

    // A file is downloaded once at a time: a second press while its download
    // is recorded or runs adds nothing; once it has ended, it may go again.
    void oneDownloadOfAFileAtATime()
    {
        m_dav.putFile("basic", "once/f298.txt", "f298");
        const WebDavClient client = unlocked("once", "basic");
        DavEntry entry;
        for (const auto &e : await(client.readDir("/once/")))
            entry = e;
        // the second press comes before the first is recorded, as a double click does
        QFuture<void> first = pans().addDownloadEntry(client, entry);
        QFuture<void> second = pans().addDownloadEntry(client, entry);
        await(first);
        await(second);
        QCOMPARE(files().state().size(), 1);
        const qint64 id = lastRecordId();
        QVERIFY(waitUntil([&] { return resultOf(id).has_value(); }));
        QCOMPARE(resultOf(id)->code, 0);
        QCOMPARE(QDir(m_downloads).entryList(QDir::Files | QDir::Hidden), QStringList{"f298.txt"});
        await(pans().addDownloadEntry(client, entry));
        QCOMPARE(files().state().size(), 2);
        QVERIFY(waitUntil([&] { return resultOf(lastRecordId()).has_value(); }));
        QCOMPARE(QDir(m_downloads).entryList(QDir::Files | QDir::Hidden), (QStringList{"f298-2.txt", "f298.txt"}));
    }

    // A drive server that stops moving bytes holds up only its own endpoint:
    // an upload to another drive that waited in the queue behind it goes as
    // soon as its own worker is free. The stalled download fails after the
    // stall time with that reason, never as a cancel, and leaves nothing; so
    // does an upload whose connection goes dead.
    void stalledDriveHoldsNoOther()
    {
        fresh({overrideWith(transferStallProvider, std::chrono::milliseconds(8000))});
        constexpr qint64 kBig = 16 << 20;
        m_dav.putFile("basic", "stall/big.bin", QByteArray(kBig, 'b'));
        m_dav.putFile("basic", "stall/other.bin", QByteArray(kBig, 'o'));
        m_dav.putFile("basic", "stall/second.bin", QByteArray(1000, 's'));
        // each connection moves 256 KB each way, then stands still
        test::StallingProxy stalling(m_dav.port(), 256 << 10), held(m_dav.port(), 256 << 10);
        QVERIFY(stalling.start() && held.start());
        const WebDavClient s = unlockedAt("stall-s", stalling.url("basic"), 1);
        const WebDavClient t = unlockedAt("stall-t", held.url("basic"), 2);
        QCOMPARE(pans().getPanSate("stall-s")->status, 5);
        const auto entry = [](const QString &name, qint64 size) {
            DavEntry e;
            e.name = name;
            e.path = "/stall/" + name;
            e.size = size;
            return e;
        };
        await(pans().addDownloadEntry(t, entry("other.bin", kBig)));
        const qint64 otherDownload = lastRecordId();
        await(pans().addDownloadEntry(s, entry("big.bin", kBig)));
        const qint64 stalled = lastRecordId();
        await(pans().addDownloadEntry(s, entry("second.bin", 1000)));
        const qint64 behindStalled = lastRecordId();
        const QString small = writeLocal(m_receive->filePath("src/small.bin"), 64);
        await(pans().addSendEntry(
            t, {0, "small.bin", "other", 64, "stall-t", "/stall/small.bin", small, QDateTime::currentDateTime()}));
        const qint64 upload = lastRecordId();
        QVERIFY(pans().isQueued(behindStalled) && pans().isQueued(upload));
        QVERIFY(waitUntil([&] { return stalling.stalledCount() == 1 && held.stalledCount() == 1; }));

        // the other drive's server moves again: its queued upload goes while
        // the stalled download still waits for its deadline
        held.release();
        QVERIFY(waitUntil([&] { return resultOf(upload).has_value(); }));
        QCOMPARE(resultOf(upload)->code, 0);
        QCOMPARE(resultOf(otherDownload)->code, 0);
        QVERIFY(!resultOf(stalled));
        QCOMPARE(QFileInfo(m_dav.dataDir("basic") + "/stall/small.bin").size(), 64);

        QVERIFY(waitUntil([&] { return resultOf(stalled).has_value(); }));
        QCOMPARE(resultOf(stalled)->code, -1);
        QCOMPARE(resultOf(stalled)->msg, errorText(ErrorKind::noProgress));
        QVERIFY(m_toasts.contains(QStringLiteral("文件下载异常：传输长时间没有进展，已中断")));
        QVERIFY(!m_toasts.contains(QStringLiteral("任务被取消")));
        // the one behind it takes its turn on a new connection
        QVERIFY(waitUntil([&] { return resultOf(behindStalled).has_value(); }));
        QCOMPARE(resultOf(behindStalled)->code, 0);
        QCOMPARE(QDir(m_downloads).entryList(QDir::Files | QDir::Hidden), (QStringList{"other.bin", "second.bin"}));

        // an upload whose connection goes dead
        const QString big = writeLocal(m_receive->filePath("src/up.bin"), 64 << 20);
        await(pans().addSendEntry(
            s, {0, "up.bin", "other", 64 << 20, "stall-s", "/stall/up.bin", big, QDateTime::currentDateTime()}));
        const qint64 dead = lastRecordId();
        QVERIFY(waitUntil([&] { return resultOf(dead).has_value(); }));
        QCOMPARE(resultOf(dead)->code, -1);
        QVERIFY2(m_toasts.last().startsWith(QStringLiteral("文件上传异常：传输长时间没有进展，已中断")),
                 qPrintable(m_toasts.last()));
        QVERIFY(!QFileInfo::exists(m_dav.dataDir("basic") + "/stall/up.bin"));
    }

    // An upload takes its name only once the server holds all of it. One cut
    // short by a server that stops taking its body (a relay that stalls
    // after 5,000,000 bytes) leaves nothing under its name, on Apache and on
    // rclone (which keeps what came of a broken-off body, and ends the
    // request only when its connection goes, after the client's DELETE):
    // not while it stands still, not once it failed, not once the server has
    // let go of it. What could not be removed is said under the hidden name
    // it has, and goes once the drive answers again. A whole upload takes
    // its name and leaves no hidden file.
    void aCutUploadNeverCarriesItsName_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("cut");
        for (const QString server : {QStringLiteral("apache"), QStringLiteral("rclone")}) {
            QTest::newRow(qPrintable(server + QStringLiteral(": cut"))) << server << true;
            QTest::newRow(qPrintable(server + QStringLiteral(": whole"))) << server << false;
        }
    }
    void aCutUploadNeverCarriesItsName()
    {
        QFETCH(QString, server);
        QFETCH(bool, cut);
        fresh({overrideWith(transferStallProvider, std::chrono::milliseconds(2000))});
        const ServerFolder at = serverFolder(server);
        const bool rclone = server == QLatin1String("rclone");
        auto relay = std::make_unique<test::StallingProxy>(rclone ? m_rclone.port() : m_dav.port(),
                                                           cut ? 5'000'000 : std::numeric_limits<qint64>::max());
        QVERIFY(relay->start());
        const QString key = QStringLiteral("cut-%1").arg(m_case);
        const WebDavClient client = unlockedAt(key,
                                               QStringLiteral("http://127.0.0.1:%1/%2")
                                                   .arg(relay->port())
                                                   .arg(rclone ? QString() : QStringLiteral("basic/")));
        QCOMPARE(pans().getPanSate(key)->status, 5);
        constexpr qint64 kSize = 30 << 20;
        const QString src = writeLocal(m_receive->filePath("src/up30.bin"), kSize);
        const QString named = at.local(QStringLiteral("up30.bin"));
        const auto hidden = [&] {
            return QDir(at.dataDir + at.path)
                .entryList({QStringLiteral(".qinghedu-upload-*")}, QDir::Files | QDir::Hidden);
        };
        await(pans().addSendEntry(
            client, {0, "up30.bin", "other", kSize, key, at.path + "up30.bin", src, QDateTime::currentDateTime()}));
        const qint64 id = lastRecordId();
        bool namedEarly = false;
        QVERIFY(waitUntil([&] {
            namedEarly = namedEarly || QFileInfo::exists(named);
            return resultOf(id).has_value();
        }));
        if (!cut) {
            QCOMPARE(resultOf(id)->code, 0);
            QCOMPARE(QFileInfo(named).size(), kSize);
            QCOMPARE(hidden(), QStringList{});
            return;
        }
        QVERIFY(!namedEarly);
        QCOMPARE(resultOf(id)->code, -1);
        const QString toast = m_toasts.last();
        QVERIFY2(toast.startsWith(QStringLiteral("文件上传异常：传输长时间没有进展，已中断")), qPrintable(toast));
        const qsizetype said = toast.indexOf(kDavLeftoverText);
        const QString leftover = said < 0 ? QString() : toast.mid(said + kDavLeftoverText.size());
        QVERIFY2(leftover.isEmpty() || leftover.startsWith(at.path + QStringLiteral(".qinghedu-upload-")),
                 qPrintable(toast));
        QVERIFY(!QFileInfo::exists(named));

        // The relay goes, and the connections it held with it: the server
        // ends the cut request, which its log then notes.
        relay.reset();
        QVERIFY(cutPutEnded(at, rclone));
        QVERIFY(!QFileInfo::exists(named));
        const WebDavClient direct(key, at.url, ApacheDav::user(), ApacheDav::password());
        for (const DavEntry &e : await(direct.readDir(at.path)))
            QVERIFY2(e.name != QLatin1String("up30.bin"), qPrintable(e.name));
        // what the server kept of it is the hidden file the toast named
        for (const QString &kept : hidden())
            QCOMPARE(at.path + kept, leftover);
        // and it goes once the drive answers again (at its own address now)
        pans().updateUserPan(drive(1, key, at.url));
        pans().setPanPass(key, ApacheDav::password());
        QVERIFY2(waitUntil([&] { return hidden().isEmpty(); }), qPrintable(hidden().join(',')));
    }

    // An upload the program's end cut short (the run goes while a server
    // that stopped taking the body holds it: nothing more reaches the
    // server) stays under way in its record, and on rclone its hidden file
    // stays with what came of it. The next run shows it failed, saying why,
    // in its drive's upload sheet, and once the drive answers deletes that
    // file, never another device's upload on its way in the same folder; no
    // listing shows such names, and a later run deletes nothing more.
    void aCutUploadsLeftoverGoesAfterARestart_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("apache") << QStringLiteral("apache");
        QTest::newRow("rclone") << QStringLiteral("rclone");
    }
    void aCutUploadsLeftoverGoesAfterARestart()
    {
        QFETCH(QString, server);
        // a stall time no wait here reaches: only the run's end cuts the upload
        fresh({overrideWith(transferStallProvider, std::chrono::milliseconds(3'600'000))});
        const ServerFolder at = serverFolder(server);
        const bool rclone = server == QLatin1String("rclone");
        auto relay = std::make_unique<test::StallingProxy>(rclone ? m_rclone.port() : m_dav.port(), 5'000'000);
        QVERIFY(relay->start());
        const QString key = QStringLiteral("restart-%1").arg(m_case);
        const QString root = rclone ? QString() : QStringLiteral("basic/");
        const WebDavClient client =
            unlockedAt(key, QStringLiteral("http://127.0.0.1:%1/%2").arg(relay->port()).arg(root));
        QCOMPARE(pans().getPanSate(key)->status, 5);
        // another device's upload on its way
        const QString theirs = QStringLiteral(".qinghedu-upload-0123456789abcdef");
        at.put(at.path.mid(1) + theirs, "theirs, on its way");
        const auto hidden = [&] {
            return QDir(at.dataDir + at.path)
                .entryList({QStringLiteral(".qinghedu-upload-*")}, QDir::Files | QDir::Hidden);
        };
        constexpr qint64 kSize = 30 << 20;
        const QString src = writeLocal(m_receive->filePath("src/cut30.bin"), kSize);
        await(pans().addSendEntry(
            client, {0, "cut30.bin", "other", kSize, key, at.path + "cut30.bin", src, QDateTime::currentDateTime()}));
        const qint64 id = lastRecordId();
        QVERIFY(waitUntil([&] { return relay->stalledCount() > 0 && files().getPanFileState(id)->percent > 0; }));

        // The run ends; its connections with it. The server ends the cut request.
        relay->setBudget(0);
        m_container.reset();
        relay.reset();
        QVERIFY(cutPutEnded(at, rclone));
        // rclone keeps what came of it
        QCOMPARE(hidden().size(), rclone ? 2 : 1);

        // The next run: the upload failed, and its row says why.
        fresh();
        pans(); // the drives' side starts with the run
        QVERIFY(waitUntil([&] { return resultOf(id).has_value(); }));
        QCOMPARE(resultOf(id)->code, -1);
        PanTransferRows rows(*m_container);
        rows.setDriveKey(key);
        QCOMPARE(rows.rows().size(), 1);
        QCOMPARE(rows.rows().first().title, QStringLiteral("cut30.bin - 任务已失败"));
        QCOMPARE(rows.rows().first().reason, PanStateNotifier::kInterruptedText);
        QVERIFY(!rows.rows().first().cancellable);
        // Once the drive answers (at its own address now), what the cut upload left goes; theirs stays.
        unlockedAt(key, at.url);
        QVERIFY2(waitUntil([&] { return hidden() == QStringList{theirs}; }), qPrintable(hidden().join(',')));
        for (const DavEntry &e : await(clientOf(key).readDir(at.path)))
            QVERIFY2(!e.name.startsWith(QLatin1String(".qinghedu-upload-")), qPrintable(e.name));
        QVERIFY(!QFileInfo::exists(at.local(QStringLiteral("cut30.bin"))));
        // and its record says that nothing is left
        const auto leftover = [&] {
            for (const PanLocalEntityTbData &row : await(PanEntityDao(DatabaseHolder::get()).getAll()))
                if (row.id == id)
                    return row.uploadLeftover;
            return QStringLiteral("no record");
        };
        QVERIFY(waitUntil([&] { return leftover().isEmpty(); }));

        // A later run shows the upload no more.
        fresh();
        pans();
        await(PanEntityDao(DatabaseHolder::get()).getAll()); // after what the run asked at its start
        QVERIFY(test::waitForPostedCalls());
        QVERIFY(!files().getPanFileState(id));
        QCOMPARE(hidden(), QStringList{theirs});
    }

    // Of a drive's listings only the latest counts. A second asking for the
    // folder being listed joins it (one request); a listing of another
    // folder takes the place of one on its way, and what the replaced one
    // brings (a failure) is dropped: no toast, no failure, no red line, the
    // drive stays online, the folder shown is the latest's. The latest's
    // failure is the drive's: its line, its toast naming it, its status.
    void aDrivesLatestListingCounts()
    {
        fresh({overrideWith(transferStallProvider, std::chrono::milliseconds(1000))});
        m_dav.makeDir("basic", "latest/inner");
        for (int i = 0; i < 60; ++i)
            m_dav.putFile("basic", QStringLiteral("latest/slow/an entry with a longer name %1.txt").arg(i), "x");
        // a listing of slow/ stops in the middle of its answer
        test::StallingProxy relay(m_dav.port(), 4 << 10);
        QVERIFY(relay.start());
        const QString key = QStringLiteral("latest");
        unlockedAt(key, relay.url("basic") + QStringLiteral("latest/"));
        QCOMPARE(pans().getPanSate(key)->status, 5);
        auto &loading = m_container->read(panLoadingProvider);
        const auto asked = [&] {
            int n = 0;
            for (const QString &line : m_dav.accessLog())
                n += line.contains(QLatin1String("PROPFIND /basic/latest/slow/")) ? 1 : 0;
            return n;
        };
        m_dav.clearAccessLog();

        // the same folder twice: one listing (each client its own connection)
        const WebDavClient first = clientOf(key), second = clientOf(key);
        QFuture<bool> once = browse().selectFolder(first, "/slow/");
        QFuture<bool> again = browse().selectFolder(second, "/slow");
        QVERIFY(browse().isListing(key));
        QCOMPARE(browse().listingPath(key), QStringLiteral("/slow/"));
        QVERIFY(waitUntil([&] { return once.isFinished() && again.isFinished(); }));
        QCOMPARE(asked(), 1);
        QCOMPARE(m_toasts, QStringList{QStringLiteral("“NAS”无法读取目录：/slow/，服务器长时间没有响应，已中断")});
        // the latest listing's failure is the drive's
        QCOMPARE(loading.state().key, std::optional<QString>(key));
        QVERIFY(browse().failure(key).has_value());
        QCOMPARE(pans().getPanSate(key)->status, 4);
        QVERIFY(await(browse().selectFolder(clientOf(key), "/")));
        QVERIFY(!browse().failure(key));
        QCOMPARE(pans().getPanSate(key)->status, 5);

        // another folder meanwhile: the replaced listing's end is dropped
        m_toasts.clear();
        QVERIFY(waitUntil([&] { return loading.state() == LoadingState{}; }));
        QFuture<bool> replaced = browse().selectFolder(first, "/slow/");
        QVERIFY(await(browse().selectFolder(clientOf(key), "/inner/")));
        QVERIFY(!await(replaced)); // ended by the stall, after the other
        QCOMPARE(m_toasts, QStringList{});
        QVERIFY(!browse().failure(key));
        QVERIFY(loading.state().state != -1);
        QCOMPARE(pans().getPanSate(key)->status, 5);
        QCOMPARE(browse().getPanSelectorData(key)->path, QStringLiteral("/inner/"));
        QVERIFY(!browse().isListing(key));
    }

    // A listing that a later one replaced brings nothing even when it ends
    // first: while the latest is on its way (here through a server that
    // stops in the middle of its answer) the folder shown stays, and the
    // latest's end is the drive's.
    void aReplacedListingEndingFirstBringsNothing()
    {
        fresh({overrideWith(transferStallProvider, std::chrono::milliseconds(5000))});
        m_dav.makeDir("basic", "first/quick");
        for (int i = 0; i < 60; ++i)
            m_dav.putFile("basic", QStringLiteral("first/slow/an entry with a longer name %1.txt").arg(i), "x");
        test::StallingProxy relay(m_dav.port(), 4 << 10);
        QVERIFY(relay.start());
        const QString key = QStringLiteral("first");
        const WebDavClient direct = unlocked(key, "basic");
        QVERIFY(await(browse().selectFolder(direct, "/first/")));
        WebDavClient stalling(key, relay.url("basic"), ApacheDav::user(), ApacheDav::password());
        stalling.setStallTimeout(std::chrono::milliseconds(5000));
        m_toasts.clear();
        QFuture<bool> replaced = browse().selectFolder(direct, "/first/quick/");
        QFuture<bool> latest = browse().selectFolder(stalling, "/first/slow/");
        QVERIFY(waitUntil([&] { return replaced.isFinished(); }));
        QVERIFY(!replaced.result());
        QVERIFY(!latest.isFinished());
        QVERIFY(browse().isListing(key));
        QCOMPARE(browse().listingPath(key), QStringLiteral("/first/slow/"));
        QCOMPARE(browse().getPanSelectorData(key)->path, QStringLiteral("/first/"));
        QVERIFY(!await(latest));
        QCOMPARE(browse().getPanSelectorData(key)->path, QStringLiteral("/first/"));
        QCOMPARE(m_toasts,
                 QStringList{QStringLiteral("“NAS”无法读取目录：/first/slow/，服务器长时间没有响应，已中断")});
    }

    // A listing ends however it ends: one whose request goes away unanswered
    // (its drive left the list, so its connection closed) is no longer on
    // its way, and brings nothing.
    void aListingEndsHoweverItEnds()
    {
        // a stall time no wait here reaches: only the closed connection ends it
        fresh({overrideWith(transferStallProvider, std::chrono::milliseconds(3'600'000))});
        test::StallingProxy silent(m_dav.port(), 0);
        QVERIFY(silent.start());
        const QString key = QStringLiteral("leaving");
        pans().addUserPan(drive(1, key, silent.url("basic")));
        pans().setPanPass(key, ApacheDav::password());
        QFuture<bool> listing = browse().selectFolder(clientOf(key), "/");
        QVERIFY(browse().isListing(key));
        QVERIFY(waitUntil([&] { return silent.stalledCount() >= 2; })); // the check and the listing
        pans().deleteUserPan(drive(1, key, {}));
        QVERIFY(waitUntil([&] { return listing.isFinished(); }));
        QVERIFY(!listing.result());
        QVERIFY(!browse().isListing(key));
        QVERIFY(!browse().getPanSelectorData(key));
        QVERIFY(!browse().failure(key));
        QCOMPARE(m_toasts, QStringList{});
    }

    // A drive server that takes the request and then answers nothing: a
    // listing, the drive list's check, unlocking and every folder operation
    // end after the stall time, saying that the server stopped answering,
    // and change nothing.
    void stalledServerEndsEveryRequest_data()
    {
        QTest::addColumn<QString>("request");
        for (const char *request :
             {"listing", "drive check", "unlock", "create folder", "rename folder", "delete folder", "delete file"})
            QTest::newRow(request) << QString::fromLatin1(request);
    }
    void stalledServerEndsEveryRequest()
    {
        QFETCH(QString, request);
        fresh({overrideWith(transferStallProvider, std::chrono::milliseconds(1000))});
        m_dav.makeDir("basic", "quiet/inner");
        m_dav.putFile("basic", "quiet/f.txt", "f");
        test::StallingProxy silent(m_dav.port(), 0);
        QVERIFY(silent.start());
        const QString key = QStringLiteral("quiet-") + QString::number(++m_case);
        pans().addUserPan(drive(1, key, silent.url("basic")));
        const QString stopped = errorText(ErrorKind::noAnswer);
        QCOMPARE(stopped, QStringLiteral("服务器长时间没有响应，已中断"));

        if (request == QLatin1String("unlock")) {
            PanActions actions(*m_container);
            std::optional<bool> unlocked;
            connect(&actions, &PanActions::unlockFinished, this, [&](const QString &, bool ok) { unlocked = ok; });
            actions.unlock(key, ApacheDav::password());
            QVERIFY(waitUntil([&] { return unlocked.has_value(); }));
            QCOMPARE(*unlocked, false);
            QCOMPARE(m_toasts.last(), QStringLiteral("解锁失败：") + stopped);
            QVERIFY(!pans().getPanPass(key));
            return;
        }
        pans().setPanPass(key, ApacheDav::password());
        if (request == QLatin1String("drive check")) {
            QCOMPARE(pans().getPanSate(key)->status, 3);
            QVERIFY(waitUntil([&] { return pans().getPanSate(key)->status != 3; }));
            QCOMPARE(pans().getPanSate(key)->status, 4);
            return;
        }
        // the folder, listed while the server still answered
        const WebDavClient answering(key, m_dav.url("basic"), ApacheDav::user(), ApacheDav::password());
        QVERIFY(await(browse().selectFolder(answering, "/quiet/")));
        const WebDavClient client = clientOf(key);
        if (request == QLatin1String("listing")) {
            auto listed = browse().selectFolder(client, "/quiet/inner/");
            QVERIFY(browse().isListing(key));
            QVERIFY(waitUntil([&] { return listed.isFinished(); }));
            QVERIFY(!listed.result());
            QVERIFY(!browse().isListing(key));
            QCOMPARE(m_toasts.last(), QStringLiteral("“NAS”无法读取目录：/quiet/inner/，") + stopped);
            QCOMPARE(browse().getPanSelectorData(key)->path, QStringLiteral("/quiet/"));
            return;
        }
        QFuture<void> operation;
        if (request == QLatin1String("create folder"))
            operation = PanOps::createFolder(*m_container, client, "new");
        else if (request == QLatin1String("rename folder"))
            operation = PanOps::renameFolder(*m_container, client, false, "inner", "renamed");
        else if (request == QLatin1String("delete folder"))
            operation = PanOps::deleteFolder(*m_container, client, false, "inner");
        else
            operation = PanOps::deleteFile(*m_container, client, "/quiet/f.txt");
        QVERIFY(waitUntil([&] { return operation.isFinished(); }));
        std::optional<ErrorKind> kind;
        try {
            operation.waitForFinished();
        } catch (const WebDavError &e) {
            kind = e.errorKind();
        }
        QCOMPARE(kind, std::optional(ErrorKind::noAnswer));
        const QDir quiet(m_dav.dataDir("basic") + "/quiet");
        QCOMPARE(quiet.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"f.txt", "inner"}));
    }

    // ---- folder operations ----

    void typedNamesAreChecked_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("slash") << "a/b";
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("empty") << "";
    }
    void typedNamesAreChecked()
    {
        QFETCH(QString, name);
        m_dav.makeDir("basic", "names/inner");
        const WebDavClient client = unlocked("n1", "basic");
        QVERIFY(await(browse().selectFolder(client, "/names/inner/")));
        m_dav.clearAccessLog();
        const auto refused = [&](QFuture<void> f) {
            try {
                await(f);
            } catch (const WebDavError &) {
                return true;
            }
            return false;
        };
        QVERIFY(refused(PanOps::createFolder(*m_container, client, name)));
        QVERIFY(refused(PanOps::renameFolder(*m_container, client, true, {}, name)));
        QVERIFY(refused(PanOps::renameFolder(*m_container, client, false, "x", name)));
        if (!name.isEmpty())
            QVERIFY(refused(PanOps::deleteFolder(*m_container, client, false, name)));
        QCOMPARE(m_dav.accessLog(), QStringList{}); // nothing reached the server
        QVERIFY(QFileInfo(m_dav.dataDir("basic") + "/names/inner").isDir());
    }

    void folderOperations()
    {
        m_dav.makeDir("basic", "ops/a");
        const WebDavClient client = unlocked("o1", "basic");
        QVERIFY(await(browse().selectFolder(client, "/ops/a")));
        const auto shown = [&] { return browse().getPanSelectorData("o1")->path; };
        const auto names = [&] {
            QStringList n;
            const auto data = browse().getPanSelectorData("o1"); // a copy: keep it for the loop
            for (const auto &e : data->files)
                n << e.name;
            return n;
        };

        await(PanOps::createFolder(*m_container, client, "新 建#1"));
        QVERIFY(waitUntil([&] { return names() == QStringList{"新 建#1"}; }));
        // a listed folder: the view stays
        await(PanOps::renameFolder(*m_container, client, false, "新 建#1", "改名"));
        QVERIFY(waitUntil([&] { return names() == QStringList{"改名"}; }));
        QCOMPARE(shown(), QStringLiteral("/ops/a/"));
        // the shown folder: its parent is shown
        await(PanOps::renameFolder(*m_container, client, true, {}, "b"));
        QVERIFY(waitUntil([&] { return shown() == QLatin1String("/ops/"); }));
        QCOMPARE(names(), QStringList{"b"});
        QVERIFY(QFileInfo(m_dav.dataDir("basic") + "/ops/b/改名").isDir());

        // deleting the shown folder removes it with its content and shows the parent
        QVERIFY(await(browse().selectFolder(client, "/ops/b/")));
        await(PanOps::deleteFolder(*m_container, client, true, {}));
        QVERIFY(waitUntil([&] { return shown() == QLatin1String("/ops/"); }));
        QVERIFY(!QFileInfo::exists(m_dav.dataDir("basic") + "/ops/b"));
        // the root is never deleted
        QVERIFY(await(browse().selectFolder(client, "/")));
        QVERIFY_THROWS_EXCEPTION(WebDavError, await(PanOps::deleteFolder(*m_container, client, true, {})));
        QVERIFY(QFileInfo(m_dav.dataDir("basic") + "/ops").isDir());
        // already gone counts as done
        await(PanOps::deleteFile(*m_container, client, "/ops/never.txt"));

        // a server that refuses
        m_dav.putFile("nodelete", "kept.txt", "k");
        const WebDavClient guarded = unlocked("o2", "nodelete", 2);
        QVERIFY(await(browse().selectFolder(guarded, "/")));
        m_dav.makeDir("nodelete", "kept");
        const auto refusal = [&](QFuture<void> deletion, bool isFile) {
            try {
                await(deletion);
            } catch (const WebDavError &e) {
                return PanOps::deleteFailureText(e, isFile);
            }
            return QString();
        };
        QCOMPARE(refusal(PanOps::deleteFile(*m_container, guarded, "/kept.txt"), true),
                 QStringLiteral("本文件不允许被删除"));
        QCOMPARE(refusal(PanOps::deleteFolder(*m_container, guarded, false, "kept"), false),
                 QStringLiteral("本文件夹不允许被删除"));
        QCOMPARE(PanOps::deleteFailureText(WebDavError(ErrorKind::serverError, "500 Internal Server Error", 500), true),
                 QStringLiteral("出现异常：服务器出错，请稍后再试"));
    }

    void refusedUploadsShowTheirText_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("toast");
        QTest::newRow("405") << "nodav"
                             << "文件上传被禁止，请检查webdav设置";
        QTest::newRow("exists") << "basic"
                                << "网盘上已有同名文件“t.txt”，未上传";
    }
    void refusedUploadsShowTheirText()
    {
        QFETCH(QString, location);
        QFETCH(QString, toast);
        m_dav.putFile("basic", "taken.txt", "mine");
        pans().addUserPan(drive(1, "r1", m_dav.url(location)));
        pans().setPanPass("r1", ApacheDav::password());
        const QString src = writeLocal(m_receive->filePath("src/t.txt"), 5);
        await(pans().addSendEntry(clientOf("r1"),
                                  {0, "t.txt", "text", 5, "r1", "/taken.txt", src, QDateTime::currentDateTime()}));
        const qint64 id = lastRecordId();
        QVERIFY(waitUntil([&] { return resultOf(id).has_value(); }));
        QCOMPARE(resultOf(id)->code, -1);
        QCOMPARE(m_toasts.last(), toast);
        QCOMPARE(QFileInfo(m_dav.dataDir("basic") + "/taken.txt").size(), 4);
    }

    // ---- the servers people run ----

    // The same operations against Apache as Debian ships it (mod_dir answers
    // 301 to a folder without its trailing slash) and against rclone (which
    // ignores "If-None-Match: *" and keeps the partial body of a cancelled
    // upload): the outcome is the one the person is told, on either server.
    void serverCases_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("toast"); // the outcome as the person reads it; empty when none is shown
        for (const QString server : {QStringLiteral("apache"), QStringLiteral("rclone")}) {
            const QByteArray s = server.toUtf8();
            QTest::newRow(s + ": rename a listed folder") << server << "rename"
                                                          << "";
            QTest::newRow(s + ": delete a listed folder") << server << "delete"
                                                          << "";
            QTest::newRow(s + ": upload over an existing name") << server << "clash"
                                                                << "网盘上已有同名文件“taken.txt”，未上传";
            QTest::newRow(s + ": a folder under a file's name") << server << "folder over file"
                                                                << "网盘上已有同名文件";
            QTest::newRow(s + ": rename a folder over a folder") << server << "rename over folder"
                                                                 << "网盘上已有同名文件夹";
            QTest::newRow(s + ": rename a folder over a file") << server << "rename over file"
                                                               << "网盘上已有同名文件";
            QTest::newRow(s + ": upload over a folder's name") << server << "upload over folder"
                                                               << "网盘上已有同名文件夹“taken”，未上传";
            QTest::newRow(s + ": cancelled upload leaves nothing") << server << "cancel"
                                                                   << "任务被取消";
        }
        // Apache drops the body of a request that broke off: a refused
        // DELETE makes up no leftover
        QTest::newRow("apache refusing DELETE: cancelled upload leaves nothing") << "apache-nodelete"
                                                                                 << "cancel"
                                                                                 << "任务被取消";
    }
    void serverCases()
    {
        QFETCH(QString, server);
        QFETCH(QString, operation);
        QFETCH(QString, toast);
        const ServerFolder at = serverFolder(server);
        const QString key = QStringLiteral("s-%1").arg(m_case);
        const WebDavClient client = unlockedAt(key, at.url);
        QCOMPARE(pans().getPanSate(key)->status, 5);
        const auto names = [&] {
            QStringList n;
            const auto data = browse().getPanSelectorData(key);
            for (const auto &e : data->files)
                n << e.name;
            return n;
        };

        if (operation == QLatin1String("rename") || operation == QLatin1String("delete")) {
            at.put(at.path.mid(1) + QStringLiteral("新建 文件夹/inner.txt"), "inner");
            QVERIFY(await(browse().selectFolder(client, at.path)));
            QCOMPARE(names(), QStringList{"新建 文件夹"});
            if (operation == QLatin1String("rename")) {
                await(PanOps::renameFolder(*m_container, client, false, QStringLiteral("新建 文件夹"),
                                           QStringLiteral("改名")));
                QVERIFY(waitUntil([&] { return names() == QStringList{"改名"}; }));
                QVERIFY(QFileInfo::exists(at.local(QStringLiteral("改名/inner.txt"))));
            } else {
                await(PanOps::deleteFolder(*m_container, client, false, QStringLiteral("新建 文件夹")));
                QVERIFY(waitUntil([&] { return names().isEmpty(); }));
            }
            QVERIFY(!QFileInfo::exists(at.local(QStringLiteral("新建 文件夹"))));
            return;
        }

        if (operation == QLatin1String("folder over file")) {
            at.put(at.path.mid(1) + QStringLiteral("taken"), "a file");
            QVERIFY(await(browse().selectFolder(client, at.path)));
            QString shown;
            try {
                await(PanOps::createFolder(*m_container, client, QStringLiteral("taken")));
            } catch (const WebDavError &e) {
                shown = errorText(e);
            }
            QCOMPARE(shown, toast);
            QVERIFY(QFileInfo(at.local(QStringLiteral("taken"))).isFile());
            // a folder of that name is there already: nothing to do
            at.mkdir(at.path.mid(1) + QStringLiteral("made"));
            await(PanOps::createFolder(*m_container, client, QStringLiteral("made")));
            QVERIFY(QFileInfo(at.local(QStringLiteral("made"))).isDir());
            return;
        }

        if (operation == QLatin1String("rename over folder") || operation == QLatin1String("rename over file")) {
            const bool overFile = operation == QLatin1String("rename over file");
            at.mkdir(at.path.mid(1) + QStringLiteral("a"));
            if (overFile)
                at.put(at.path.mid(1) + QStringLiteral("b"), "a file");
            else
                at.put(at.path.mid(1) + QStringLiteral("b/inner.txt"), "b's");
            QVERIFY(await(browse().selectFolder(client, at.path)));
            QString shown;
            try {
                await(PanOps::renameFolder(*m_container, client, false, QStringLiteral("a"), QStringLiteral("b")));
            } catch (const WebDavError &e) {
                shown = errorText(e);
            }
            QCOMPARE(shown, toast);
            QVERIFY(QFileInfo(at.local(QStringLiteral("a"))).isDir());
            QVERIFY(overFile ? QFileInfo(at.local(QStringLiteral("b"))).isFile()
                             : QFileInfo::exists(at.local(QStringLiteral("b/inner.txt"))));
            // the shown folder renamed onto it: the same
            if (overFile) {
                QVERIFY(await(browse().selectFolder(client, at.path + QStringLiteral("a/"))));
                shown.clear();
                try {
                    await(PanOps::renameFolder(*m_container, client, true, {}, QStringLiteral("b")));
                } catch (const WebDavError &e) {
                    shown = errorText(e);
                }
                QCOMPARE(shown, toast);
                QVERIFY(QFileInfo(at.local(QStringLiteral("a"))).isDir());
            }
            return;
        }

        if (operation == QLatin1String("upload over folder")) {
            at.put(at.path.mid(1) + QStringLiteral("taken/inner.txt"), "inner");
            const QString src = writeLocal(m_receive->filePath("src/taken"), 1000);
            await(pans().addSendEntry(
                client, {0, "taken", "other", 1000, key, at.path + "taken", src, QDateTime::currentDateTime()}));
            const qint64 id = lastRecordId();
            QVERIFY(waitUntil([&] { return resultOf(id).has_value(); }));
            QCOMPARE(resultOf(id)->code, -1);
            QCOMPARE(m_toasts.last(), toast);
            QVERIFY(QFileInfo(at.local(QStringLiteral("taken"))).isDir());
            QVERIFY(QFileInfo::exists(at.local(QStringLiteral("taken/inner.txt"))));
            return;
        }

        if (operation == QLatin1String("clash")) {
            at.put(at.path.mid(1) + QStringLiteral("taken.txt"), "the server's own");
            const QString src = writeLocal(m_receive->filePath("src/taken.txt"), 100000);
            await(pans().addSendEntry(
                client,
                {0, "taken.txt", "text", 100000, key, at.path + "taken.txt", src, QDateTime::currentDateTime()}));
            const qint64 id = lastRecordId();
            QVERIFY(waitUntil([&] { return resultOf(id).has_value(); }));
            QCOMPARE(resultOf(id)->code, -1);
            QCOMPARE(m_toasts.last(), toast);
            // nothing went: the row shows how far it got
            QCOMPARE(files().getPanFileState(id)->percent, 0.0);
            QFile kept(at.local(QStringLiteral("taken.txt")));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), QByteArray("the server's own"));
            return;
        }

        // cancel: a large upload stopped while its body is on the way
        const QString src = writeLocal(m_receive->filePath("src/big.bin"), qint64(1) << 30);
        await(pans().addSendEntry(
            client,
            {0, "big.bin", "other", qint64(1) << 30, key, at.path + "big.bin", src, QDateTime::currentDateTime()}));
        const qint64 id = lastRecordId();
        QVERIFY(waitUntil([&] { return files().getPanFileState(id)->percent > 0.01; }));
        pans().cancelTransfer(id);
        QVERIFY(waitUntil([&] { return resultOf(id).has_value(); }));
        QCOMPARE(resultOf(id)->code, -2);
        QCOMPARE(m_toasts.last(), toast);
        // the server has let go of the request: nothing of it is in the folder
        const auto kept = [&] {
            return QDir(at.dataDir + at.path).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
        };
        QVERIFY2(waitUntil([&] { return kept().isEmpty(); }), qPrintable(kept().join(',')));
        QVERIFY(!QFileInfo::exists(at.local(QStringLiteral("big.bin"))));
    }

    // A local copy belongs to its drive and path together: a file downloaded
    // from one drive is no copy of another drive's file of the same path.
    void localCopyBelongsToItsDrive()
    {
        m_dav.putFile("basic", "dup.txt", "from the first drive!!");
        m_rclone.putFile("dup.txt", "from the second drive, longer");
        const WebDavClient first = unlocked("dup-1", "basic");
        const WebDavClient second = unlockedAt("dup-2", m_rclone.url(), 2);
        QVERIFY(await(browse().selectFolder(first, "/")));
        DavEntry entry;
        for (const auto &e : browse().getPanSelectorData("dup-1")->files)
            if (e.name == QLatin1String("dup.txt"))
                entry = e;
        await(pans().addDownloadEntry(first, entry));
        const qint64 id = lastRecordId();
        QVERIFY(waitUntil([&] { return resultOf(id).has_value(); }));
        QCOMPARE(resultOf(id)->code, 0);
        QVERIFY(waitUntil([&] { return browse().getPanSelectorData("dup-1")->localEntities.size() == 1; }));

        QVERIFY(await(browse().selectFolder(second, "/")));
        const auto data = *browse().getPanSelectorData("dup-2");
        QVERIFY(
            std::any_of(data.files.cbegin(), data.files.cend(), [](const DavEntry &e) { return e.name == "dup.txt"; }));
        QCOMPARE(data.localEntities.size(), 0);
    }

    // The file manager lists the transfers that ended well, and counts each
    // local file once: an upload refused twice, one cancelled while it
    // waited and one that arrived make one entry of the file.
    void fileManagerListsFinishedTransfers()
    {
        m_dav.putFile("basic", "fm/taken.bin", "there");
        const WebDavClient client = unlocked("fm-1", "basic");
        const QString src = writeLocal(m_receive->filePath("src/mine.bin"), 5000);
        const auto upload = [&](const QString &path) {
            await(pans().addSendEntry(client,
                                      {0, "mine.bin", "other", 5000, "fm-1", path, src, QDateTime::currentDateTime()}));
            return lastRecordId();
        };
        for (int round = 0; round < 2; ++round) {
            const qint64 refused = upload("/fm/taken.bin");
            QVERIFY(waitUntil([&] { return resultOf(refused).has_value(); }));
            QCOMPARE(resultOf(refused)->code, -1);
        }
        // one keeps the worker busy, so the next waits and is cancelled there
        const QString big = writeLocal(m_receive->filePath("src/big.bin"), qint64(1) << 30);
        await(pans().addSendEntry(
            client,
            {0, "big.bin", "other", qint64(1) << 30, "fm-1", "/fm/big.bin", big, QDateTime::currentDateTime()}));
        const qint64 running = lastRecordId();
        const qint64 waiting = upload("/fm/mine.bin");
        QCOMPARE(pans().pendingCount(), 1);
        pans().cancelTransfer(waiting);
        QCOMPARE(resultOf(waiting)->code, -2);
        pans().cancelTransfer(running);
        QVERIFY(waitUntil([&] { return resultOf(running).has_value(); }));
        const qint64 arrived = upload("/fm/mine.bin");
        QVERIFY(waitUntil([&] { return resultOf(arrived).has_value(); }));
        QCOMPARE(resultOf(arrived)->code, 0);

        auto &manager = m_container->read(fileManagerProvider);
        await(manager.refreshData());
        QStringList listed;
        for (const FileManagerEntry &e : manager.state())
            listed << e.filePath();
        QCOMPARE(listed, QStringList{src});
        QCOMPARE(manager.totalSize(), 5000);
    }
};

QTEST_GUILESS_MAIN(TstDriveState)
#include "tst_drive_state.moc"
