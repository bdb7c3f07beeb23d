#include "support/apache_dav.h"
#include "support/await_future.h"
#include "support/fake_cloud.h"
#include "support/log_watch.h"
#include "support/qml_app.h"
#include "support/screen_look.h"
#include "support/stalling_proxy.h"

#include "cloud/api/cloud_api_client.h"
#include "cloud/api/kvr_api.h"
#include "cloud/account/user_provider.h"
#include "core/crypto/encrypt_utils.h"
#include "core/files/destination.h"
#include "core/i18n/locale_settings.h"
#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"
#include "core/settings/settings_notifier.h"
#include "core/state/container.h"
#include "drive/state/pan_loading_notifier.h"
#include "drive/state/pan_select_notifier.h"
#include "drive/state/pan_state_notifier.h"
#include "drive/transfer/pan_file_state.h"
#include "home/desktop/pc_ui_state_notifier.h"
#include "home/drive/pan_actions.h"
#include "home/files/file_menu_actions.h"
#include "nearby/http/http_client_set.h"
#include "nearby/transfer/cross_file_converters.h"
#include "nearby/transfer/selected_sending_files_notifier.h"

#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace kvr;
using kvr::test::ApacheDav;
using kvr::test::FakeCloud;

// The drive screens through the real root view against a real WebDAV server:
// the drive form, the drive row and page, folder operations, the outbox
// upload with its transfer sheet, a download, unlocking and forwarding.
class DriveScreensTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ApacheDav> m_dav;
    // in front of Apache: each connection moves 256 KB each way, then stands still
    std::unique_ptr<test::StallingProxy> m_stalling;
    // the same with 4 KB: a listing of "slowlist/" stops in the middle of its answer
    std::unique_ptr<test::StallingProxy> m_quiet;
    // in front of Apache without a limit until a test switches it off (it
    // goes) or makes it hang (a budget of 0)
    std::unique_ptr<test::StallingProxy> m_switchable;
    quint16 m_switchablePort = 0;
    std::unique_ptr<FakeCloud> m_cloud;
    std::unique_ptr<test::QmlApp> m_app;
    QTemporaryDir m_local;
    qint64 m_user = 0;

    Container &c() { return m_app->container(); }
    // every toast shown since the start
    QStringList m_toasts;
    QString shownText(const QString &objectName) const
    {
        const QQuickItem *item = m_app->item(objectName);
        return item ? item->property("text").toString() : QString();
    }
    // The key of the drive added through the form.
    QString homeKey()
    {
        for (const UserPanState &drive : c().read(panStateProvider).state())
            if (drive.data.displayName() == QStringLiteral("家庭NAS"))
                return drive.data.uuid;
        return {};
    }
    // The status line of a drive's row in "我的云盘".
    QString rowStatus(const QString &row) const
    {
        const QQuickItem *item = m_app->item(QStringLiteral("panRow_") + row);
        const auto *status = item ? item->findChild<QQuickItem *>(QStringLiteral("panRowStatus")) : nullptr;
        return status ? status->property("text").toString() : QString();
    }
    bool toastStartingWith(const QString &prefix) const
    {
        return std::any_of(m_toasts.cbegin(), m_toasts.cend(), [&](const QString &t) { return t.startsWith(prefix); });
    }
    // The page's loading line shows a failure.
    bool lineShowsFailure()
    {
        const QQuickItem *line = m_app->item(QStringLiteral("panLoadingLine"));
        QObject *theme = m_app->engine().singletonInstance<QObject *>(qmlTypeId("Qinghedu", 1, 0, "Theme"));
        return line && line->property("color").value<QColor>() == theme->property("error").value<QColor>();
    }

    // Clicks a field, replaces its text with `text`.
    QString onServer(const QString &relative) const { return m_dav->dataDir(QStringLiteral("basic")) + '/' + relative; }
    QString writeLocal(const QString &relative, const QByteArray &bytes)
    {
        const QString path = m_local.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write a local file");
        f.write(bytes);
        return path;
    }
    std::optional<PanFileState> transferOf(const QString &fileName)
    {
        for (const PanFileState &s : c().read(panFileStateProvider).state())
            if (s.entity.fileName == fileName)
                return s;
        return std::nullopt;
    }
    void shoot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("KVR_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        auto &settings = c().read(settingsProvider);
        for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
            settings.setTheme(mode);
            QTest::qWait(400);
            const QString suffix =
                mode == ThemeMode::light ? QStringLiteral("-light.png") : QStringLiteral("-dark.png");
            m_app->window()->grabWindow().save(dir + '/' + name + suffix);
        }
        settings.setTheme(ThemeMode::system);
        QTest::qWait(300);
    }

private slots:
    void initTestCase()
    {
        m_dav = std::make_unique<ApacheDav>();
        QVERIFY2(m_dav->start(), qPrintable(m_dav->error()));
        m_dav->putFile(QStringLiteral("basic"), QStringLiteral("docs/readme.txt"), "read me");
        m_dav->putFile(QStringLiteral("basic"), QStringLiteral("docs/hello.txt"), "server copy");
        m_dav->putFile(QStringLiteral("basic"), QStringLiteral("top.log"), "log");
        for (int i = 0; i < 40; ++i)
            m_dav->putFile(QStringLiteral("basic"), QStringLiteral("many/file-%1.txt").arg(i, 2, 10, QLatin1Char('0')),
                           "many");
        m_dav->putFile(QStringLiteral("basic"), QStringLiteral("stall/f298.txt"), "f298");
        {
            QFile slow(onServer(QStringLiteral("stall/slow.bin")));
            QVERIFY(slow.open(QIODevice::WriteOnly) && slow.resize(16 << 20));
        }
        for (int i = 0; i < 60; ++i)
            m_dav->putFile(QStringLiteral("basic"),
                           QStringLiteral("slowlist/an entry with a longer name %1.txt").arg(i), "slow");
        // two folders whose listings are longer than what m_quiet lets
        // through, in one that lists whole; and a folder in a folder
        for (const char *folder : {"rows/a", "rows/b"})
            for (int i = 0; i < 60; ++i)
                m_dav->putFile(
                    QStringLiteral("basic"),
                    QStringLiteral("%1/an entry with a longer name %2.txt").arg(QLatin1String(folder)).arg(i), "row");
        m_dav->putFile(QStringLiteral("basic"), QStringLiteral("outer/inner/deep.txt"), "deep");
        // a folder whose listing is longer than what m_stalling lets through
        for (int i = 0; i < 1500; ++i)
            m_dav->putFile(QStringLiteral("basic"),
                           QStringLiteral("stall/bulk/an entry with a longer name %1.txt").arg(i), "bulk");
        m_dav->handOver(QStringLiteral("basic"));
        m_stalling = std::make_unique<test::StallingProxy>(m_dav->port(), 256 << 10);
        QVERIFY(m_stalling->start());
        m_quiet = std::make_unique<test::StallingProxy>(m_dav->port(), 4 << 10);
        QVERIFY(m_quiet->start());
        m_switchable = std::make_unique<test::StallingProxy>(m_dav->port(), std::numeric_limits<qint64>::max());
        QVERIFY(m_switchable->start());
        m_switchablePort = m_switchable->port();

        CloudApiConfig config = buildCloudApiConfig();
        m_cloud = std::make_unique<FakeCloud>(config);
        const qint64 user = m_user =
            m_cloud->addUser(QStringLiteral("13800000001"), QStringLiteral("pw-1"),
                             Account{QStringLiteral("小青"), QString(), QStringLiteral("13800000001"), 0});
        m_cloud->content().addPanKind({{"id", 3},
                                       {"name", "NAS"},
                                       {"type", "webdav"},
                                       {"offcialUrl", "https://nas.test.invalid"},
                                       {"logoUrl", QJsonValue("")},
                                       {"serverUrl", QJsonValue()}});
        m_cloud->content().addUserPan(user,
                                      {{"panId", 3},
                                       {"customName", "锁住的盘"},
                                       {"pwd", QJsonValue()},
                                       {"serverUrl", m_switchable->url("basic")},
                                       {"account", ApacheDav::user()},
                                       {"uuid", "locked-pan"}});
        // a drive behind a server that stops moving bytes, and one whose
        // password (kept in the cloud) the server refuses
        m_cloud->content().addUserPan(user,
                                      {{"panId", 3},
                                       {"customName", "卡住盘"},
                                       {"pwd", EncryptUtils::encrypt(ApacheDav::password())},
                                       {"serverUrl", m_stalling->url("basic")},
                                       {"account", ApacheDav::user()},
                                       {"uuid", "stall-pan"}});
        m_cloud->content().addUserPan(user,
                                      {{"panId", 3},
                                       {"customName", "错密码盘"},
                                       {"pwd", EncryptUtils::encrypt(QStringLiteral("not the password"))},
                                       {"serverUrl", m_dav->url("basic")},
                                       {"account", ApacheDav::user()},
                                       {"uuid", "wrong-pan"}});
        // two drives whose server stops in the middle of every listing's
        // answer: one with its password, one locked
        m_cloud->content().addUserPan(user,
                                      {{"panId", 3},
                                       {"customName", "停滞盘"},
                                       {"pwd", EncryptUtils::encrypt(ApacheDav::password())},
                                       {"serverUrl", m_quiet->url("basic") + QStringLiteral("slowlist/")},
                                       {"account", ApacheDav::user()},
                                       {"uuid", "quiet-pan"}});
        m_cloud->content().addUserPan(user,
                                      {{"panId", 3},
                                       {"customName", "停滞锁盘"},
                                       {"pwd", QJsonValue()},
                                       {"serverUrl", m_quiet->url("basic") + QStringLiteral("slowlist/")},
                                       {"account", ApacheDav::user()},
                                       {"uuid", "quiet-locked-pan"}});
        // a drive whose folders below its root stop in the middle of their listing
        m_cloud->content().addUserPan(user,
                                      {{"panId", 3},
                                       {"customName", "慢开盘"},
                                       {"pwd", EncryptUtils::encrypt(ApacheDav::password())},
                                       {"serverUrl", m_quiet->url("basic") + QStringLiteral("rows/")},
                                       {"account", ApacheDav::user()},
                                       {"uuid", "rows-pan"}});
        // a transfer that moves nothing for 6 s fails
        m_app = std::make_unique<test::QmlApp>(
            std::vector<Container::Override>{overrideWith(cloudApiConfigProvider, m_cloud->clientConfig()),
                                             overrideWith(transferStallProvider, std::chrono::milliseconds(6000))});
        QVERIFY(m_app->window());
        auto &overlay = c().read(overlayProvider);
        connect(&overlay, &NotifierBase::stateChanged, this, [this, &overlay] {
            if (!overlay.state().toast.isEmpty())
                m_toasts.append(overlay.state().toast);
        });
        if (qEnvironmentVariableIsSet("KVR_TEST_LOG"))
            Logger::addListener([](const LogRecord &r) { qWarning() << r.loggerName << r.message << r.error; });
        const Resp login = test::await(KvrApi::login(QStringLiteral("13800000001"), QStringLiteral("pw-1")));
        QCOMPARE(login.code, 0);
        QVERIFY(m_app->waitUntil([&] { return c().read(panStateProvider).state().size() == 6; }, 10000));
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_cloud.reset();
    }

    // "添加云盘" opens the form; a wrong password fails its test, the right one
    // passes, and "保存" lists the drive unlocked and online.
    void addDriveThroughTheForm()
    {
        QVERIFY(m_app->waitForItem(QStringLiteral("sectionTitle_我的云盘")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("headerAdd")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("headerMenu_addDrive")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panFormName")));
        // The catalogue's first kind is chosen and names the drive.
        QVERIFY(m_app->waitUntil([&] {
            return m_app->item(QStringLiteral("panFormName"))->property("text").toString() == QStringLiteral("NAS");
        }));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panFormSave")));
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("请输入服务器地址")));

        QVERIFY(m_app->fill(QStringLiteral("panFormName"), QStringLiteral("家庭NAS")));
        // an address typed without its scheme is refused before anything is sent
        QVERIFY(m_app->fill(QStringLiteral("panFormServer"), m_dav->url("basic").mid(int(qstrlen("http://")))));
        QVERIFY(m_app->fill(QStringLiteral("panFormAccount"), ApacheDav::user()));
        QVERIFY(m_app->fill(QStringLiteral("panFormPassword"), ApacheDav::password()));
        m_dav->clearAccessLog();
        for (const char *button : {"panFormTest", "panFormSave"}) {
            QVERIFY(m_app->clickWhenShown(QString::fromLatin1(button)));
            QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("服务器地址需以 http:// 或 https:// 开头")));
            QVERIFY(m_app->waitUntil(
                [&] { return !m_app->showsText(QStringLiteral("服务器地址需以 http:// 或 https:// 开头")); }, 10000));
        }
        QVERIFY(m_dav->accessLog().isEmpty());
        QCOMPARE(m_cloud->content().userPans(m_user).size(), 6);
        QVERIFY(m_app->fill(QStringLiteral("panFormServer"), m_dav->url("basic")));
        QVERIFY(m_app->fill(QStringLiteral("panFormPassword"), QStringLiteral("wrong")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panFormTest")));
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("连接失败：用户名或密码错误")));
        QVERIFY(m_app->fill(QStringLiteral("panFormPassword"), ApacheDav::password()));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panFormTest")));
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("连接成功！")));
        shoot(QStringLiteral("drive-form"));

        QVERIFY(m_app->clickWhenShown(QStringLiteral("panFormSave")));
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("保存成功！")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("panFormName")); }));
        QVERIFY(m_app->waitForItem(QStringLiteral("panRow_家庭NAS")));
        QVERIFY(m_app->waitUntil(
            [&] {
                const auto drives = c().read(panStateProvider).state();
                return drives.size() == 7 && drives[6].status == 5 && drives[6].password == ApacheDav::password();
            },
            10000));
        // Each row's status line in the colour of its status: the new drive
        // online, the one without a password grey.
        const auto statusLine = [&](const QString &row) {
            QQuickItem *item = m_app->item(QStringLiteral("panRow_") + row);
            return item ? item->findChild<QQuickItem *>(QStringLiteral("panRowStatus")) : nullptr;
        };
        const auto colourOf = [&](const QString &row) {
            QQuickItem *line = statusLine(row);
            return line ? line->property("color").value<QColor>() : QColor();
        };
        QVERIFY(m_app->waitUntil([&] { return colourOf(QStringLiteral("家庭NAS")) == QColor(0x4C, 0xAF, 0x50); }));
        QCOMPARE(statusLine(QStringLiteral("家庭NAS"))->property("text").toString(), QStringLiteral("在线"));
        QCOMPARE(statusLine(QStringLiteral("锁住的盘"))->property("text").toString(), QStringLiteral("密码未设置"));
        const QColor locked = colourOf(QStringLiteral("锁住的盘"));
        QVERIFY2(locked == QColor(0x9E, 0x9E, 0x9E) || locked == QColor(0xBD, 0xBD, 0xBD), qPrintable(locked.name()));
    }

    // The row opens the drive page at "/"; folders are created, renamed,
    // opened, left through the breadcrumb and deleted, on the server too.
    void browseAndManageFolders()
    {
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_家庭NAS")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_docs")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_top.log")));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("当前路径：/")); }));
        // At the root only "创建文件夹" acts on the shown folder.
        QVERIFY(!m_app->item(QStringLiteral("panDeleteCurrentFolder")));

        QVERIFY(m_app->clickWhenShown(QStringLiteral("panCreateFolder")));
        QVERIFY(m_app->fill(QStringLiteral("panFolderNameField"), QStringLiteral("a/b")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panFolderNameConfirm")));
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("“家庭NAS”出现异常：")));
        QVERIFY(m_app->item(QStringLiteral("panFolderNameField"))); // stays open with its input
        // a file's name is taken
        QVERIFY(m_app->fill(QStringLiteral("panFolderNameField"), QStringLiteral("top.log")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panFolderNameConfirm")));
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("“家庭NAS”出现异常：网盘上已有同名文件")));
        QVERIFY(QFileInfo(onServer(QStringLiteral("top.log"))).isFile());
        QVERIFY(m_app->fill(QStringLiteral("panFolderNameField"), QStringLiteral("新建 文件夹")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panFolderNameConfirm")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_新建 文件夹")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("panFolderNameField")); }));
        QVERIFY(QFileInfo(onServer(QStringLiteral("新建 文件夹"))).isDir());

        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRenameFolder_新建 文件夹")));
        QVERIFY(m_app->waitUntil([&] {
            QQuickItem *f = m_app->item(QStringLiteral("panFolderNameField"));
            return f && f->property("text").toString() == QStringLiteral("新建 文件夹");
        }));
        // a folder's name is taken: the text speaks of a folder
        QVERIFY(m_app->fill(QStringLiteral("panFolderNameField"), QStringLiteral("docs")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panFolderNameConfirm")));
        QVERIFY(m_app->waitUntil(
            [&] { return m_app->showsText(QStringLiteral("“家庭NAS”出现异常：网盘上已有同名文件夹")); }));
        QVERIFY(QFileInfo(onServer(QStringLiteral("新建 文件夹"))).isDir());
        // a file's name is taken too (Apache answers that MOVE with 404)
        QVERIFY(m_app->fill(QStringLiteral("panFolderNameField"), QStringLiteral("top.log")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panFolderNameConfirm")));
        QVERIFY(m_app->waitUntil(
            [&] { return m_app->showsText(QStringLiteral("“家庭NAS”出现异常：网盘上已有同名文件")); }));
        QVERIFY(QFileInfo(onServer(QStringLiteral("新建 文件夹"))).isDir());
        QVERIFY(QFileInfo(onServer(QStringLiteral("top.log"))).isFile());
        QVERIFY(m_app->fill(QStringLiteral("panFolderNameField"), QStringLiteral("改名")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panFolderNameConfirm")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_改名")));
        QVERIFY(QFileInfo(onServer(QStringLiteral("改名"))).isDir());
        QVERIFY(!QFileInfo::exists(onServer(QStringLiteral("新建 文件夹"))));

        QVERIFY(m_app->clickWhenShown(QStringLiteral("panEntry_改名")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panCrumb_改名")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEmptyFolder")));
        QVERIFY(m_app->item(QStringLiteral("panDeleteCurrentFolder")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panCrumb_根目录")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_docs")));

        QVERIFY(m_app->clickWhenShown(QStringLiteral("panDelete_改名")));
        QVERIFY(m_app->waitUntil([&] {
            return m_app->showsText(QStringLiteral("确认后，文件夹“改名”内所有内容都会清空，无法恢复，请慎重操作！"));
        }));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("confirmDialogConfirm")));
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("删除成功")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("panEntry_改名")); }));
        QVERIFY(!QFileInfo::exists(onServer(QStringLiteral("改名"))));
    }

    // A double click on a folder opens that folder alone: its first click
    // opens it, and its second, landing on what the opened folder shows at
    // that place (here a folder), opens nothing more.
    void aDoubleClickOpensOneFolder()
    {
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_家庭NAS")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panCrumb_根目录")));
        QPointer<QQuickItem> outer = m_app->waitForItem(QStringLiteral("panEntry_outer"));
        QVERIFY(outer);
        QVERIFY(m_app->waitUntil([&] { return !c().read(panSelectProvider).isListing(homeKey()); }));
        const QPointF at = outer->mapToScene(QPointF(outer->width() / 2, outer->height() / 2));
        // the events of a person's double click, the first click's folder
        // shown before the second comes
        ulong time = ulong(QDateTime::currentMSecsSinceEpoch());
        const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, m_app->window()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            event.setTimestamp(time);
            QCoreApplication::sendEvent(m_app->window(), &event);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_inner")));
        QVERIFY(m_app->waitUntil([&] { return !c().read(panSelectProvider).isListing(homeKey()); }));
        time += 150;
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonDblClick, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        QVERIFY(test::waitForPostedCalls());
        QVERIFY(!c().read(panSelectProvider).isListing(homeKey()));
        const auto shown = c().read(panSelectProvider).getPanSelectorData(homeKey());
        QVERIFY(shown);
        QCOMPARE(shown->path, QStringLiteral("/outer/"));
        QVERIFY(m_app->item(QStringLiteral("panEntry_inner")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panCrumb_根目录")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_docs")));
    }

    // The loading line under the path bar: opening a folder fills it and it
    // goes once the listing has finished; a folder that cannot be read turns
    // it to the error colour until the next listing.
    void loadingLine()
    {
        QQuickItem *bar = m_app->item(QStringLiteral("panLoadingProgress"));
        QQuickItem *line = m_app->item(QStringLiteral("panLoadingLine"));
        QVERIFY(bar && line);
        const auto colourOf = [](QQuickItem *item) { return item->property("color").value<QColor>(); };
        const QColor idle = colourOf(line);
        QObject *theme = m_app->engine().singletonInstance<QObject *>(qmlTypeId("Qinghedu", 1, 0, "Theme"));
        const QColor error = theme->property("error").value<QColor>();
        QVERIFY(error != idle);
        // every width of the shown bar (as a share of the line) and every
        // colour of the line, as the line changes
        QList<qreal> fills;
        QList<QColor> colours;
        QObject watch;
        connect(bar, &QQuickItem::widthChanged, &watch, [&] {
            if (bar->isVisible())
                fills.append(bar->width() / line->width());
        });
        connect(&c().read(panLoadingProvider), &NotifierBase::stateChanged, &watch,
                [&] { colours.append(colourOf(line)); });
        const auto idleAgain = [&] { return !bar->isVisible() && colourOf(line) == idle; };

        m_dav->makeDir(QStringLiteral("basic"), QStringLiteral("gone"));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panEntry_docs")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_readme.txt")));
        QVERIFY(m_app->waitUntil(idleAgain));
        QVERIFY2(std::any_of(fills.cbegin(), fills.cend(), [](qreal f) { return f > 0 && f <= 1; }),
                 qPrintable(QString::number(fills.size())));
        QVERIFY(!colours.contains(error));

        QVERIFY(m_app->clickWhenShown(QStringLiteral("panCrumb_根目录")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_gone")));
        QVERIFY(QDir(onServer(QStringLiteral("gone"))).removeRecursively());
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panEntry_gone")));
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("“家庭NAS”无法读取目录：/gone")));
        QVERIFY(colours.contains(error));
        QVERIFY(m_app->showsText(QStringLiteral("当前路径：/")));

        QVERIFY(m_app->clickWhenShown(QStringLiteral("panEntry_docs")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_readme.txt")));
        QVERIFY(m_app->waitUntil(idleAgain));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panCrumb_根目录")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("panEntry_gone")); }));
    }

    // The outbox goes into the open folder with its relative folders; a name
    // that exists there is not replaced; a queued upload cancelled from the
    // transfer sheet never reaches the server.
    void uploadOutboxAndCancelQueued()
    {
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panEntry_docs")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_readme.txt")));
        auto &outbox = c().read(selectedSendingFilesProvider);
        const QString last = writeLocal(QStringLiteral("last.txt"), "last");
        const QString late = writeLocal(QStringLiteral("late.bin"), QByteArray(1024, 'l'));
        const QString hello = writeLocal(QStringLiteral("hello.txt"), "local copy");
        writeLocal(QStringLiteral("album/2024/a.txt"), "a");
        writeLocal(QStringLiteral("album/b.txt"), "b");
        // Each addition goes in front: the directory's files are sent first,
        // last.txt after late.bin.
        test::await(outbox.addFiles<QString>(&CrossFileConverters::convertFilePath, {last}));
        test::await(outbox.addFiles<QString>(&CrossFileConverters::convertFilePath, {late}));
        test::await(outbox.addFiles<QString>(&CrossFileConverters::convertFilePath, {hello}));
        QCOMPARE(test::await(outbox.addDirectory(m_local.filePath(QStringLiteral("album")))), 2);
        QVERIFY(m_app->clickWhenShown(QStringLiteral("selectedFilesWidgetSend")));
        QVERIFY(m_app->waitUntil([&] { return outbox.state().isEmpty(); }));

        QVERIFY(m_app->waitUntil([&] { return transferOf(QStringLiteral("late.bin")).has_value(); }));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panShowUploads")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panTransferList")));
        const auto queued = transferOf(QStringLiteral("late.bin"));
        QVERIFY(queued && !queued->result && !c().read(panStateProvider).isRunning(queued->entity.id));
        const QString cancel = QStringLiteral("panTransferCancel_") + QString::number(queued->entity.id);
        QVERIFY(m_app->waitForItem(cancel));
        QCOMPARE(m_app->item(cancel)->property("tip").toString(), QStringLiteral("取消上传"));
        QVERIFY(m_app->clickWhenShown(cancel));
        QVERIFY(m_app->waitUntil([&] { return transferOf(QStringLiteral("late.bin"))->result.has_value(); }));
        QCOMPARE(transferOf(QStringLiteral("late.bin"))->result->code, -2);
        // a cancelled row offers no cancel any more
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(cancel); }));
        QVERIFY(m_app->item(QStringLiteral("panTransfer_") + QString::number(queued->entity.id)));
        shoot(QStringLiteral("drive-transfers"));

        QVERIFY(m_app->waitUntil(
            [&] {
                const auto h = transferOf(QStringLiteral("hello.txt"));
                return QFile::exists(onServer(QStringLiteral("docs/album/2024/a.txt"))) &&
                    QFile::exists(onServer(QStringLiteral("docs/album/b.txt"))) && h && h->result;
            },
            30000));
        QVERIFY(m_app->waitUntil([&] {
            for (const QString &t : m_app->visibleTexts())
                if (t.startsWith(QStringLiteral("hello.txt")) && t.endsWith(QStringLiteral("任务已失败")))
                    return true;
            return false;
        }));
        QFile kept(onServer(QStringLiteral("docs/hello.txt")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("server copy"));
        // The queue's turn that takes the upload behind the cancelled one has
        // passed it over.
        QVERIFY(m_app->waitUntil([&] {
            const auto t = transferOf(QStringLiteral("last.txt"));
            return t && t->result;
        }));
        QCOMPARE(transferOf(QStringLiteral("last.txt"))->result->code, 0);
        QVERIFY(!QFile::exists(onServer(QStringLiteral("docs/late.bin"))));
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("panTransferList")); }));
        // The new sub-folder shows in the open folder without opening it again.
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_album")));
    }

    // A download lands in the receive folder, after which the row offers the
    // local copy instead of "下载"; deleting a file removes it on the server.
    void downloadAndDeleteFile()
    {
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panDownload_readme.txt")));
        const QString target = QDir(getUserFileSaveDir(c())).filePath(QStringLiteral("readme.txt"));
        QVERIFY(m_app->waitUntil([&] { return QFile::exists(target); }, 15000));
        QVERIFY(m_app->waitForItem(QStringLiteral("panOpenFolder_readme.txt"), 10000));
        QVERIFY(!m_app->item(QStringLiteral("panDownload_readme.txt")));
        shoot(QStringLiteral("drive-page"));

        QVERIFY(m_app->clickWhenShown(QStringLiteral("panDelete_readme.txt")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("confirmDialogConfirm")));
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("删除成功")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("panEntry_readme.txt")); }));
        QVERIFY(!QFile::exists(onServer(QStringLiteral("docs/readme.txt"))));
        QVERIFY(QFile::exists(target));
    }

    // The delete question names the file and stands clear of its row, here
    // one in the middle of the window, where a centred dialog would hide it.
    void deleteQuestionLeavesItsRowInSight()
    {
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panCrumb_根目录")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panEntry_many")));
        const auto windowRect = [](const QQuickItem *item) {
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        const qreal middle = m_app->window()->height() / 2.0;
        // the files list in no set order (they share their time and size)
        QString name;
        QVERIFY2(m_app->waitUntil([&] {
            for (int i = 0; i < 40 && name.isEmpty(); ++i) {
                const QString candidate = QStringLiteral("file-%1.txt").arg(i, 2, 10, QLatin1Char('0'));
                const QQuickItem *row = m_app->item(QStringLiteral("panEntry_") + candidate);
                if (row && windowRect(row).top() <= middle && windowRect(row).bottom() >= middle)
                    name = candidate;
            }
            return !name.isEmpty();
        }),
                 "no row lies across the middle of the window");
        const QRectF row = windowRect(m_app->item(QStringLiteral("panEntry_") + name));
        // asked in each theme, opened afresh once the theme has faded in, as
        // a person meets it
        auto &settings = c().read(settingsProvider);
        const QString dir = qEnvironmentVariable("KVR_SCREENSHOT_DIR");
        for (const auto &[mode, look] : {std::pair{ThemeMode::light, "light"}, std::pair{ThemeMode::dark, "dark"}}) {
            if (!dir.isEmpty()) {
                settings.setTheme(mode);
                QTest::qWait(400);
            }
            QVERIFY(m_app->clickWhenShown(QStringLiteral("panDelete_") + name));
            QVERIFY(m_app->waitUntil([&] {
                return m_app->showsText(
                    QStringLiteral("确认后，文件“%1”将在云端被删除，无法恢复，请慎重操作！").arg(name));
            }));
            // the dialog's box: the item of the popup that holds its text
            QQuickItem *box = m_app->item(QStringLiteral("confirmDialogText"));
            QVERIFY(box);
            while (box->parentItem() && !box->parentItem()->inherits("QQuickOverlay"))
                box = box->parentItem();
            QVERIFY(box->parentItem());
            QVERIFY(m_app->waitUntil([&] { return box->opacity() == 1.0 && box->scale() == 1.0; }));
            const QRectF placed = windowRect(box);
            QVERIFY2(!placed.intersects(row),
                     qPrintable(QStringLiteral("dialog %1,%2 %3x%4 over row %5..%6")
                                    .arg(placed.x())
                                    .arg(placed.y())
                                    .arg(placed.width())
                                    .arg(placed.height())
                                    .arg(row.top())
                                    .arg(row.bottom())));
            if (!dir.isEmpty()) {
                m_app->window()->grabWindow().save(dir + QStringLiteral("/drive-delete-question-") +
                                                   QLatin1String(look) + QStringLiteral(".png"));
            }
            QVERIFY(m_app->clickWhenShown(QStringLiteral("confirmDialogCancel")));
            QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("confirmDialogText")); }));
        }
        settings.setTheme(ThemeMode::system);
        QVERIFY(QFile::exists(onServer(QStringLiteral("many/") + name)));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panCrumb_根目录")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_docs")));
    }

    // A drive server that stops sending: its download fails after the stall
    // time and says why (not that it was cancelled), the download queued
    // behind it says it waits and then goes, and a double click on "下载"
    // downloads the file once.
    void stalledDriveTransfers()
    {
        // The server answers a byte at a time until the waiting rows have
        // been seen, however long that takes, and then stops.
        m_stalling->setTrickle(true);
        const auto standStill = qScopeGuard([this] { m_stalling->setTrickle(false); });
        const QString receive = getUserFileSaveDir(c());
        const QStringList before = QDir(receive).entryList(QDir::Files | QDir::Hidden);
        const auto rowEndsWith = [&](const QString &fileName, const QString &state) {
            return m_app->waitUntil([&] {
                for (const QString &t : m_app->visibleTexts())
                    if (t.startsWith(fileName + QStringLiteral(" - ")) && t.endsWith(state))
                        return true;
                return false;
            });
        };
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_卡住盘")));
        QVERIFY(m_app->waitUntil([&] {
            const QQuickItem *title = m_app->item(QStringLiteral("panPageTitle"));
            return title && title->property("text").toString() == QStringLiteral("卡住盘");
        }));
        {
            // What the drive's page waits for, when the folder is not shown.
            const auto why = [&] {
                const auto &select = c().read(panSelectProvider);
                const auto failure = select.failure(QStringLiteral("stall-pan"));
                return QStringLiteral("listing %1 (%2), failure %3, %4 of %5 connections stalled: %6")
                    .arg(select.isListing(QStringLiteral("stall-pan")))
                    .arg(select.listingPath(QStringLiteral("stall-pan")))
                    .arg(failure ? failure->text() : QStringLiteral("none"))
                    .arg(m_stalling->stalledCount())
                    .arg(m_stalling->connectionCount())
                    .arg(m_app->visibleTexts().join('|'));
            };
            QVERIFY2(m_app->clickWhenShown(QStringLiteral("panEntry_stall")), qPrintable(why()));
        }
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panDownload_slow.bin")));
        QVERIFY(m_app->waitUntil([&] { return m_stalling->stalledCount() == 1; }));
        QQuickItem *download = m_app->waitForItem(QStringLiteral("panDownload_f298.txt"));
        QVERIFY(download);
        m_app->click(download);
        m_app->click(download);
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panShowDownloads")));
        QVERIFY(rowEndsWith(QStringLiteral("f298.txt"), QStringLiteral(" - 等待中")));
        QVERIFY(rowEndsWith(QStringLiteral("slow.bin"), QStringLiteral(" - 下载中")));
        const QString cancel =
            QStringLiteral("panTransferCancel_") + QString::number(transferOf(QStringLiteral("slow.bin"))->entity.id);
        QVERIFY(m_app->waitForItem(cancel));
        QCOMPARE(m_app->item(cancel)->property("tip").toString(), QStringLiteral("取消下载"));
        test::shootInBothThemes(*m_app, QStringLiteral("drive-transfers-waiting"));

        m_stalling->setTrickle(false);
        QVERIFY(m_app->waitUntil(
            [&] { return toastStartingWith(QStringLiteral("文件下载异常：传输长时间没有进展，已中断")); }));
        QVERIFY(rowEndsWith(QStringLiteral("slow.bin"), QStringLiteral(" - 任务已失败")));
        // the row keeps why once the toast has gone
        QVERIFY(m_app->waitUntil(
            [&] { return !m_app->showsText(QStringLiteral("文件下载异常：传输长时间没有进展，已中断")); }));
        QVERIFY(m_app->showsText(QStringLiteral("传输长时间没有进展，已中断")));
        test::shootInBothThemes(*m_app, QStringLiteral("drive-transfer-failed"));
        QVERIFY(rowEndsWith(QStringLiteral("f298.txt"), QStringLiteral(" - 已完成")));
        QCOMPARE(transferOf(QStringLiteral("slow.bin"))->result->code, -1);
        // the failed row shows no share of its bytes; neither row offers a cancel
        const qint64 slowId = transferOf(QStringLiteral("slow.bin"))->entity.id;
        QVERIFY(m_app->showsText(QStringLiteral("slow.bin - 任务已失败")));
        QQuickItem *failedRow = m_app->item(QStringLiteral("panTransfer_") + QString::number(slowId));
        QVERIFY(failedRow);
        QQuickItem *bar = failedRow->findChild<QQuickItem *>(QStringLiteral("panTransferProgress"));
        QVERIFY(bar && !bar->isVisible());
        for (const QString &name : {QStringLiteral("slow.bin"), QStringLiteral("f298.txt")})
            QVERIFY2(!m_app->item(QStringLiteral("panTransferCancel_") + QString::number(transferOf(name)->entity.id)),
                     qPrintable(name));
        int downloads = 0;
        for (const PanFileState &s : c().read(panFileStateProvider).state())
            downloads += s.entity.fileName == QLatin1String("f298.txt") ? 1 : 0;
        QCOMPARE(downloads, 1);
        QStringList expected = before + QStringList{"f298.txt"};
        expected.sort();
        QCOMPARE(QDir(receive).entryList(QDir::Files | QDir::Hidden), expected);
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("panTransferList")); }));
    }

    // A drive whose password the server refuses shows the refusal where its
    // folder would be, not an empty folder.
    void refusedDriveSaysSo()
    {
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_错密码盘")));
        QVERIFY(m_app->waitForTextStartingWith(
            QStringLiteral("“错密码盘”无法读取目录：/，服务器拒绝访问：用户名或密码错误")));
        QVERIFY(m_app->waitUntil(
            [&] { return m_app->showsText(QStringLiteral("无法读取目录：/，服务器拒绝访问：用户名或密码错误")); }));
        QVERIFY(m_app->item(QStringLiteral("panRetry")));
        QVERIFY(!m_app->showsText(QStringLiteral("本目录无文件")));
        test::shootInBothThemes(*m_app, QStringLiteral("drive-refused"));
        // "重试" there asks the server again, which refuses again
        const QString refused = QStringLiteral("“错密码盘”无法读取目录：/，服务器拒绝访问：用户名或密码错误");
        QVERIFY(m_app->waitUntil([&] { return !m_app->showsText(refused); }));
        const qsizetype toasts = m_toasts.count(refused);
        m_dav->clearAccessLog();
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRetry")));
        QVERIFY(m_app->waitUntil([&] { return m_toasts.count(refused) == toasts + 1; }));
        QVERIFY(!m_dav->accessLog().filter(QStringLiteral("PROPFIND")).isEmpty());
    }

    // While a folder opens, its notice lies at the foot of the folder shown
    // and moves no row: clicks aimed at the folder meanwhile land on it
    // again (one listing), never on the row below it.
    void aFolderBeingOpenedMovesNoRow()
    {
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_慢开盘")));
        QPointer<QQuickItem> a = m_app->waitForItem(QStringLiteral("panEntry_a"));
        QPointer<QQuickItem> b = m_app->waitForItem(QStringLiteral("panEntry_b"));
        QVERIFY(a && b);
        QVERIFY(m_app->waitUntil([&] { return !c().read(panSelectProvider).isListing(QStringLiteral("rows-pan")); }));
        // the upper of the two rows (the server lists them in its own order)
        const auto centre = [](QQuickItem *row) {
            return row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
        };
        const bool aFirst = centre(a).y() < centre(b).y();
        QPointer<QQuickItem> upper = aFirst ? a : b;
        const QString folder = aFirst ? QStringLiteral("/a/") : QStringLiteral("/b/");
        const QPoint aimed = centre(upper);
        const int before = m_quiet->connectionCount();
        // The folder's listing comes a byte at a time while the person
        // clicks, however long that takes, and then stops.
        m_quiet->setTrickle(true);
        const auto standStill = qScopeGuard([this] { m_quiet->setTrickle(false); });
        QTest::mouseClick(m_app->window(), Qt::LeftButton, Qt::NoModifier, aimed);
        QVERIFY(m_app->waitForItem(QStringLiteral("panFolderNotice")));
        QVERIFY(upper);
        QCOMPARE(centre(upper), aimed);
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(m_app->window(), Qt::LeftButton, Qt::NoModifier, aimed);
        QCOMPARE(c().read(panSelectProvider).listingPath(QStringLiteral("rows-pan")), folder);
        // the folder's listing ends after the stall time, saying so; it was the only one
        m_quiet->setTrickle(false);
        QVERIFY(m_app->waitUntil([&] { return toastStartingWith(QStringLiteral("“慢开盘”无法读取目录：") + folder); }));
        QCOMPARE(m_quiet->connectionCount() - before, 1);
    }

    // A drive server that stops sending in the middle of its answer: while
    // the listing waits the page says it is loading, not that the folder is
    // empty; the listing, unlocking and the form's connection test each end
    // after the stall time, saying that the server stopped answering, the
    // listing where the files would be.
    void stalledServerSaysSo()
    {
        const QString stopped = QStringLiteral("服务器长时间没有响应，已中断");
        QStringList toasts;
        QObject watch;
        auto &overlay = c().read(overlayProvider);
        connect(&overlay, &NotifierBase::stateChanged, &watch, [&] {
            if (!overlay.state().toast.isEmpty())
                toasts.append(overlay.state().toast);
        });
        const auto textOf = [&](const QString &name) {
            const QQuickItem *item = m_app->item(name);
            return item ? item->property("text").toString() : QString();
        };

        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_停滞盘")));
        QVERIFY(m_app->waitUntil([&] { return textOf(QStringLiteral("panPageTitle")) == QStringLiteral("停滞盘"); }));
        QVERIFY(m_app->waitUntil(
            [&] { return m_quiet->stalledCount() > 0 && m_app->showsText(QStringLiteral("加载中...")); }));
        QVERIFY(!m_app->showsText(QStringLiteral("本目录无文件")));
        test::shootInBothThemes(*m_app, QStringLiteral("drive-loading"));
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("“停滞盘”无法读取目录：/，") + stopped));
        // where the files would be: why, and a way to try again
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("无法读取目录：/，") + stopped); }));
        QVERIFY(m_app->item(QStringLiteral("panRetry")));
        QVERIFY(!m_app->showsText(QStringLiteral("本目录无文件")));
        QVERIFY(!m_app->showsText(QStringLiteral("加载中...")));
        // nothing is shown to act in
        const QQuickItem *create = m_app->item(QStringLiteral("panCreateFolder"));
        QVERIFY(create && !create->isEnabled());

        // Unlocking a drive of that server, and testing it in the form meanwhile.
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_停滞锁盘")));
        QVERIFY(m_app->fill(QStringLiteral("panUnlockPassword"), ApacheDav::password()));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panUnlockButton")));
        QVERIFY(m_app->waitUntil([&] { return textOf(QStringLiteral("panUnlockButton")).isEmpty(); }));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("headerAdd")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("headerMenu_addDrive")));
        QVERIFY(m_app->waitUntil([&] { return textOf(QStringLiteral("panFormName")) == QStringLiteral("NAS"); }));
        QVERIFY(m_app->fill(QStringLiteral("panFormServer"), m_quiet->url("basic") + QStringLiteral("slowlist/")));
        QVERIFY(m_app->fill(QStringLiteral("panFormAccount"), ApacheDav::user()));
        QVERIFY(m_app->fill(QStringLiteral("panFormPassword"), ApacheDav::password()));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panFormTest")));
        QVERIFY(m_app->waitUntil([&] {
            return toasts.contains(QStringLiteral("解锁失败：") + stopped) &&
                toasts.contains(QStringLiteral("连接失败：") + stopped);
        }));
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("panFormName")); }));
        QVERIFY(
            m_app->waitUntil([&] { return textOf(QStringLiteral("panUnlockButton")) == QStringLiteral("  解锁  "); }));
        QVERIFY(!c().read(panStateProvider).getPanPass(QStringLiteral("quiet-locked-pan")));
    }

    // A folder that takes long to list says so over the folder still shown;
    // clicks on it meanwhile add no listing; and once the person has gone
    // elsewhere, its end covers nothing of what they see.
    void aFolderBeingOpenedSaysSoAndOnce()
    {
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_卡住盘")));
        QVERIFY(
            m_app->waitUntil([&] { return shownText(QStringLiteral("panPageTitle")) == QStringLiteral("卡住盘"); }));
        // its folder is stall/ (where stalledDriveTransfers left it)
        QVERIFY(m_app->waitUntil([&] { return !c().read(panSelectProvider).isListing(QStringLiteral("stall-pan")); }));
        if (!m_app->item(QStringLiteral("panEntry_bulk"))) {
            QVERIFY(m_app->clickWhenShown(QStringLiteral("panCrumb_根目录")));
            QVERIFY(m_app->clickWhenShown(QStringLiteral("panEntry_stall")));
        }
        QQuickItem *bulk = m_app->waitForItem(QStringLiteral("panEntry_bulk"));
        QVERIFY(bulk);
        QVERIFY(m_app->waitUntil([&] { return !c().read(panSelectProvider).isListing(QStringLiteral("stall-pan")); }));
        test::LogWatch log;
        const int before = m_stalling->connectionCount();
        // The folder's listing comes a byte at a time while the person is
        // looking at it, however long that takes, and then stops.
        m_stalling->setTrickle(true);
        const auto standStill = qScopeGuard([this] { m_stalling->setTrickle(false); });
        for (int i = 0; i < 3; ++i)
            m_app->click(bulk);
        QVERIFY(m_app->waitUntil([&] {
            return shownText(QStringLiteral("panFolderNoticeText")) == QStringLiteral("加载中... /stall/bulk/");
        }));
        QVERIFY(m_app->item(QStringLiteral("panEntry_f298.txt"))); // the folder shown stays
        test::shootInBothThemes(*m_app, QStringLiteral("drive-opening-folder"));

        QVERIFY(m_app->clickWhenShown(QStringLiteral("panCrumb_根目录")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_docs")));
        m_stalling->setTrickle(false);
        QVERIFY(m_app->waitUntil([&] {
            return log.seen(QStringLiteral("unable read path: /stall/bulk/")) ||
                log.seen(QStringLiteral("the listing of /stall/bulk/ ended unanswered"));
        }));
        QVERIFY(!toastStartingWith(QStringLiteral("“卡住盘”无法读取目录：/stall/bulk/")));
        QVERIFY(!lineShowsFailure());
        QVERIFY(!m_app->item(QStringLiteral("panFolderNotice")));
        QVERIFY(m_app->item(QStringLiteral("panEntry_docs")));
        // one listing of the folder, one of the root
        QCOMPARE(m_stalling->connectionCount() - before, 2);
    }

    // A failure is its drive's: a listing that hangs on one drive while the
    // person has gone to another shows nothing there (no red line, no
    // failure), and its toast names its drive.
    void aFailureStaysWithItsDrive()
    {
        const QString stopped = QStringLiteral("服务器长时间没有响应，已中断");
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_停滞盘")));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("加载中...")); }));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_家庭NAS")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_docs")));
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("“停滞盘”无法读取目录：/，") + stopped));
        QVERIFY(!lineShowsFailure());
        QVERIFY(!m_app->item(QStringLiteral("panFolderNotice")));
        QVERIFY(m_app->item(QStringLiteral("panEntry_docs")));
    }

    // A password saved in the drive's form that the server refuses takes
    // the listing away and says so where the files were; the right one
    // brings them back.
    void aRefusedPasswordSavedShowsWhy()
    {
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_家庭NAS")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_docs")));
        const auto save = [&](const QString &password) {
            QVERIFY(m_app->clickWhenShown(QStringLiteral("panPageSettings")));
            QVERIFY(m_app->waitUntil([&] {
                return shownText(QStringLiteral("panFormPassword")) == ApacheDav::password() ||
                    shownText(QStringLiteral("panFormPassword")) == QStringLiteral("not it");
            }));
            QVERIFY(m_app->fill(QStringLiteral("panFormPassword"), password));
            QVERIFY(m_app->clickWhenShown(QStringLiteral("panFormSave")));
            QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("保存成功！")));
            QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("panFormName")); }));
        };
        save(QStringLiteral("not it"));
        if (QTest::currentTestFailed())
            return;
        const QString refused = QStringLiteral("无法读取目录：/，服务器拒绝访问：用户名或密码错误");
        QVERIFY(m_app->waitUntil([&] {
            return shownText(QStringLiteral("panEmptyFolder")) == refused &&
                !m_app->item(QStringLiteral("panEntry_docs"));
        }));
        QVERIFY(m_app->waitUntil(
            [&] { return rowStatus(QStringLiteral("家庭NAS")) == QStringLiteral("连接异常，请检查配置"); }));
        test::shootInBothThemes(*m_app, QStringLiteral("drive-refused-after-save"));
        save(ApacheDav::password());
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_docs")));
        QVERIFY(m_app->waitUntil([&] { return rowStatus(QStringLiteral("家庭NAS")) == QStringLiteral("在线"); }));
    }

    // A drive without a password shows the unlock form, titled with the
    // drive's name (not its kind's) and naming the account; its settings
    // open the form on that drive. A wrong password is refused with the
    // server's error and stores nothing; once unlocked the page keeps the
    // drive's name.
    void unlockWithWrongThenRightPassword()
    {
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_锁住的盘")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panUnlockForm")));
        shoot(QStringLiteral("drive-locked"));
        const auto textOf = [&](const QString &name) {
            const QQuickItem *item = m_app->item(name);
            return item ? item->property("text").toString() : QString();
        };
        QVERIFY(m_app->waitUntil([&] { return textOf(QStringLiteral("panPageTitle")) == QStringLiteral("锁住的盘"); }));
        QCOMPARE(textOf(QStringLiteral("panUnlockAccount")), ApacheDav::user());
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panPageSettings")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panFormKindName")));
        QVERIFY(m_app->waitUntil([&] { return textOf(QStringLiteral("panFormName")) == QStringLiteral("锁住的盘"); }));
        QCOMPARE(textOf(QStringLiteral("panFormServer")), m_switchable->url("basic"));
        QCOMPARE(textOf(QStringLiteral("panFormAccount")), ApacheDav::user());
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("panFormName")); }));

        QVERIFY(m_app->fill(QStringLiteral("panUnlockPassword"), QStringLiteral("nope")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panUnlockButton")));
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("解锁失败：用户名或密码错误")));
        QVERIFY(!c().read(panStateProvider).getPanPass(QStringLiteral("locked-pan")));
        QVERIFY(m_app->fill(QStringLiteral("panUnlockPassword"), ApacheDav::password()));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panUnlockButton")));
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("解锁成功！")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_top.log")));
        QCOMPARE(textOf(QStringLiteral("panPageTitle")), QStringLiteral("锁住的盘"));
    }

    // A file of this device forwarded to a drive lands in the folder the sheet shows.
    void forwardToDrive()
    {
        const QString photo = writeLocal(QStringLiteral("photo.jpg"), "jpeg bytes");
        QVERIFY(file_menu::forwardToDrive(c(), MenuFile{QStringLiteral("photo.jpg"), FileType::image, 10, photo}));
        QVERIFY(m_app->waitForItem(QStringLiteral("panSelectForward")));
        // The first drive of the list is chosen: the locked-then-unlocked one, at "/".
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("根目录")); }));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panSelectForward")));
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("转发成功")));
        QVERIFY(m_app->waitUntil([&] { return QFile::exists(onServer(QStringLiteral("photo.jpg"))); }, 15000));
        shoot(QStringLiteral("drive-forward"));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panSelectClose")));
    }

    // In Taiwan traditional Chinese the drive rows and the drive form speak it too.
    void formInTaiwanChinese()
    {
        auto &locales = LocaleSettings::instance();
        locales.setLocale(AppLocale::zhTw);
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("線上")); }));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("headerAdd")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("headerMenu_addDrive")));
        QVERIFY(m_app->waitUntil([&] {
            return m_app->item(QStringLiteral("panFormName"))->property("text").toString() == QStringLiteral("NAS");
        }));
        for (const char *text : {"新增雲端硬碟", "雲端硬碟名稱", "伺服器位址", "帳戶名稱", "密碼", "測試連線", "儲存"})
            QVERIFY2(m_app->waitUntil([&] { return m_app->showsText(QString::fromUtf8(text)); }), text);
        QVERIFY(!m_app->showsText(QStringLiteral("服务器地址")));
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("panFormName")); }));
        locales.setLocale(kBaseLocale);
    }

    // A listed drive whose server is switched off says so over its folder,
    // with "重试", and its row no longer says 在线. Once the server is on
    // again, "重试" lists the folder.
    void aServerSwitchedOffSaysSoAndRetries()
    {
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_锁住的盘")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_top.log")));
        QVERIFY(m_app->waitUntil([&] { return rowStatus(QStringLiteral("锁住的盘")) == QStringLiteral("在线"); }));
        m_switchable.reset();
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panCrumb_根目录")));
        const QString why = QStringLiteral("无法读取目录：/，对方拒绝了连接");
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("“锁住的盘”") + why));
        QVERIFY(m_app->waitUntil([&] { return shownText(QStringLiteral("panFolderNoticeText")) == why; }));
        QVERIFY(m_app->item(QStringLiteral("panRetryShown")));
        QVERIFY(m_app->waitUntil(
            [&] { return rowStatus(QStringLiteral("锁住的盘")) == QStringLiteral("连接异常，请检查配置"); }));
        // once the toast has gone the page still says why
        QVERIFY(m_app->waitUntil([&] { return !m_app->showsText(QStringLiteral("“锁住的盘”") + why); }));
        QCOMPARE(shownText(QStringLiteral("panFolderNoticeText")), why);
        test::shootInBothThemes(*m_app, QStringLiteral("drive-server-off"));

        m_switchable = std::make_unique<test::StallingProxy>(m_dav->port(), std::numeric_limits<qint64>::max());
        QVERIFY(m_switchable->start(m_switchablePort));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRetryShown")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("panFolderNotice")); }));
        QVERIFY(m_app->waitUntil([&] { return rowStatus(QStringLiteral("锁住的盘")) == QStringLiteral("在线"); }));
        QVERIFY(m_app->item(QStringLiteral("panEntry_top.log")));
    }

    // A deletion on a drive whose server hangs from now on: its busy box
    // shows on that drive's page alone, and its failure's toast names it.
    void aHangingDeletionStaysWithItsDrive()
    {
        const QString stopped = QStringLiteral("服务器长时间没有响应，已中断");
        QVERIFY(m_switchable);
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_锁住的盘")));
        QVERIFY(m_app->waitForItem(QStringLiteral("panEntry_top.log")));
        m_switchable->setBudget(0);
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panDelete_top.log")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("confirmDialogConfirm")));
        QVERIFY(
            m_app->waitUntil([&] { return shownText(QStringLiteral("panBusyText")) == QStringLiteral("删除中..."); }));
        test::shootInBothThemes(*m_app, QStringLiteral("drive-busy"));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_家庭NAS")));
        QVERIFY(
            m_app->waitUntil([&] { return shownText(QStringLiteral("panPageTitle")) == QStringLiteral("家庭NAS"); }));
        QVERIFY(!m_app->item(QStringLiteral("panBusy")));
        QVERIFY(!c().read(overlayProvider).state().busy);
        QVERIFY(m_app->waitForTextStartingWith(QStringLiteral("“锁住的盘”出现异常：") + stopped));
        QVERIFY(!m_app->item(QStringLiteral("panBusy")));
        QVERIFY(!m_app->showsText(QStringLiteral("删除中...")));
        QVERIFY(QFile::exists(onServer(QStringLiteral("top.log"))));
        m_switchable->setBudget(std::numeric_limits<qint64>::max());
    }

    // "删除云盘" in the row's menu asks first, naming the drive; after "确定"
    // the cloud forgets the drive, its row goes and the desktop no longer shows it.
    void deleteDriveThroughItsRowMenu()
    {
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRow_家庭NAS")));
        QVERIFY(m_app->waitUntil([&] { return c().read(pcUIStateProvider).state().userPanInfo.has_value(); }));
        QVERIFY(m_app->click(QStringLiteral("panRow_家庭NAS"), Qt::RightButton));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("panRowMenu_delete")));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("确定要删除网盘“家庭NAS”吗？")); }));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("confirmDialogConfirm")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("panRow_家庭NAS")); }));
        QVERIFY(!c().read(pcUIStateProvider).state().userPanInfo);
        QCOMPARE(c().read(panStateProvider).state().size(), 6);
        QCOMPARE(m_cloud->content().userPans(m_user).size(), 6);
        QVERIFY(m_app->item(QStringLiteral("panRow_锁住的盘")));
    }
};

QTEST_MAIN(DriveScreensTest)
#include "tst_drive_screens.moc"
