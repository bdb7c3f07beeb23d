#include "platform/linux/auto_start.h"
#include "platform/linux/desktop_files.h"
#include "platform/linux/file_opener.h"
#include "platform/linux/platform_error.h"
#include "platform/linux/shortcut_menu_bridge.h"
#include "platform/linux/system_context_menus.h"
#include "core/shell/desktop_files_service.h"
#include "core/shell/file_picker_option.h"
#include "private_bus.h"
#include "support/test_env.h"

#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include <future>

using namespace kvr;

namespace {
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Stands in for the desktop's URL handling (QDesktopServices::setUrlHandler).
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

// A file manager on the private bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    Q_SCRIPTABLE void ShowItems(const QStringList &uris, const QString &) { shown += uris; }
};
} // namespace

// Start at login, the file-manager entries and their hand-over, and the file hand-offs.
class TestDesktopIntegration : public QObject {
    Q_OBJECT
    std::unique_ptr<test::IsolatedHome> m_home;
    UrlRecorder m_urls;

private slots:
    void init()
    {
        m_home = std::make_unique<test::IsolatedHome>();
        m_urls.urls.clear();
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urls, "open");
    }
    void cleanup()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        m_home.reset();
    }

    void execArguments_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "/opt/qinghedu/qinghedu"
                               << "\"/opt/qinghedu/qinghedu\"";
        QTest::newRow("blank") << "/home/a b/qinghedu"
                               << "\"/home/a b/qinghedu\"";
        QTest::newRow("reserved") << "/x/$HOME`id`\"q\""
                                  << "\"/x/\\\\$HOME\\\\`id\\\\`\\\\\"q\\\\\"\"";
        QTest::newRow("backslash and percent") << "/x\\y%f"
                                               << "\"/x\\\\\\\\y%%f\"";
    }
    void execArguments()
    {
        QFETCH(QString, argument);
        QFETCH(QString, written);
        QCOMPARE(desktop_files::execArgument(argument), written);
        QVERIFY_THROWS_EXCEPTION(PlatformError, desktop_files::execArgument(QStringLiteral("/x\ny")));
        QCOMPARE(desktop_files::shellWord(QStringLiteral("/it's")), QStringLiteral("'/it'\\''s'"));
    }

    void autoStartEntry()
    {
        const QString path = m_home->path() + QStringLiteral("/config/autostart/qinghedu.desktop");
        QCOMPARE(AutoStart::entryPath(), path);
        QVERIFY(AutoStart::initAutoStart(true));
        const QString text = readFile(path);
        const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        QVERIFY2(text.contains(QStringLiteral("\nExec=\"%1\" autostart\n").arg(exe)), qPrintable(text));
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\n")));
        // Written again at every start, removed when switched off.
        QVERIFY(AutoStart::initAutoStart(true));
        QVERIFY(AutoStart::isEnabled());
        QVERIFY(AutoStart::initAutoStart(false));
        QVERIFY(!QFile::exists(path));
        QVERIFY(AutoStart::initAutoStart(false));

        // A folder that cannot be created: false, nothing thrown.
        QFile::remove(m_home->path() + QStringLiteral("/config/autostart"));
        QDir(m_home->path() + QStringLiteral("/config")).removeRecursively();
        QFile blocker(m_home->path() + QStringLiteral("/config"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!AutoStart::initAutoStart(true));
    }

    void contextMenuEntries()
    {
        QVERIFY(SystemContextMenus::registerMenus());
        const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        for (const auto &entry : {SystemContextMenus::kAddToKvr, SystemContextMenus::kAddToKvrAndOpen}) {
            const QString key = QString::fromLatin1(entry.key);
            const QStringList files = SystemContextMenus::entryFiles(key, QString::fromUtf8(entry.title));
            QCOMPARE(files.size(), 3);
            for (const QString &file : files)
                QVERIFY2(QFile::exists(file), qPrintable(file));
            QCOMPARE(QFileInfo(files[0]).fileName(), QString::fromUtf8(entry.title));
            QVERIFY(QFileInfo(files[0]).isExecutable());
            QCOMPARE(readFile(files[0]), QStringLiteral("#!/bin/sh\nexec '%1' %2 \"$@\"\n").arg(exe, key));
            QVERIFY(readFile(files[1]).contains(QStringLiteral("\nExec=\"%1\" %2 %F\n").arg(exe, key)));
            QVERIFY(readFile(files[1]).contains(QStringLiteral("Name=") + QString::fromUtf8(entry.title)));
            QVERIFY(readFile(files[2]).contains(
                QStringLiteral("[Desktop Action %1]\nName=%2\n").arg(key, QString::fromUtf8(entry.title))));
            QVERIFY(QFileInfo(files[2]).isExecutable());
        }
        QVERIFY(SystemContextMenus::unregisterMenus());
        for (const auto &entry : {SystemContextMenus::kAddToKvr, SystemContextMenus::kAddToKvrAndOpen}) {
            for (const QString &file :
                 SystemContextMenus::entryFiles(QString::fromLatin1(entry.key), QString::fromUtf8(entry.title)))
                QVERIFY(!QFile::exists(file));
        }
        QVERIFY(SystemContextMenus::unregisterMenus());
    }

    void helperSubCommands()
    {
        QCOMPARE(runHelperSubCommand({}), std::nullopt);
        QCOMPARE(runHelperSubCommand({QStringLiteral("autostart")}), std::nullopt);
        QCOMPARE(runHelperSubCommand({QStringLiteral("-v")}), std::nullopt);
        const QString title = QStringLiteral("添加到青禾渡");
        QCOMPARE(runHelperSubCommand({QStringLiteral("register_context_menu"), QStringLiteral("add_to_kvr"), title}),
                 0);
        QVERIFY(QFile::exists(SystemContextMenus::entryFiles(QStringLiteral("add_to_kvr"), title)[2]));
        QCOMPARE(runHelperSubCommand({QStringLiteral("unregister_context_menu"), QStringLiteral("add_to_kvr")}), 0);
        QVERIFY(!QFile::exists(SystemContextMenus::entryFiles(QStringLiteral("add_to_kvr"), title)[2]));
        // Keys and titles that would leave their folder or break a file are refused.
        QCOMPARE(runHelperSubCommand({QStringLiteral("register_context_menu"), QStringLiteral("../x"), title}), 1);
        QCOMPARE(runHelperSubCommand(
                     {QStringLiteral("register_context_menu"), QStringLiteral("k"), QStringLiteral("../../x")}),
                 1);
        QCOMPARE(
            runHelperSubCommand({QStringLiteral("register_context_menu"), QStringLiteral("k"), QStringLiteral("a\nb")}),
            1);
        QCOMPARE(runHelperSubCommand({QStringLiteral("register_context_menu"), QStringLiteral("k")}), 1);
        QCOMPARE(runHelperSubCommand({QStringLiteral("add_to_kvr")}), 1);
        QVERIFY(!QDir(m_home->path() + QStringLiteral("/x")).exists());
    }

    void handOverToTheRunningInstance()
    {
        test::PrivateBus bus;
        if (!bus.available())
            KVR_SKIP_MISSING_TOOL("dbus-daemon is not available");
        QDBusConnection server = bus.connect(QStringLiteral("server"));
        QDBusConnection client = bus.connect(QStringLiteral("client"));

        // Nobody listening yet.
        auto missing = std::async(std::launch::async, [client] {
            try {
                ShortcutMenuBridge::sendToRunningInstance(client, QStringLiteral("add_to_kvr"),
                                                          {QStringLiteral("/tmp/a")});
                return false;
            } catch (const PlatformError &) {
                return true;
            }
        });
        QTRY_VERIFY(missing.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
        QVERIFY(missing.get());

        ShortcutMenuBridge bridge;
        QVERIFY(bridge.listen(server));
        QSignalSpy clicked(&bridge, &ShortcutMenuBridge::clicked);
        auto send = std::async(std::launch::async, [client] {
            ShortcutMenuBridge::sendToRunningInstance(client, QStringLiteral("add_to_kvr_and_open"),
                                                      {QStringLiteral("/home/u/a.txt"), QStringLiteral("/home/u/dir")});
        });
        QTRY_VERIFY(send.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
        send.get();
        // Kept until the listener attaches.
        QCOMPARE(clicked.count(), 0);
        bridge.attach();
        QCOMPARE(clicked.count(), 2);
        QCOMPARE(clicked[0], (QVariantList{QStringLiteral("add_to_kvr_and_open"), QStringLiteral("/home/u/a.txt")}));
        QCOMPARE(clicked[1], (QVariantList{QStringLiteral("add_to_kvr_and_open"), QStringLiteral("/home/u/dir")}));

        // Unknown keys and relative paths never reach the listener.
        auto bad = std::async(std::launch::async, [client] {
            ShortcutMenuBridge::sendToRunningInstance(client, QStringLiteral("delete_all"), {QStringLiteral("/x")});
            ShortcutMenuBridge::sendToRunningInstance(client, QStringLiteral("add_to_kvr"), {QStringLiteral("x")});
        });
        QTRY_VERIFY(bad.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
        bad.get();
        QTest::qWait(50);
        QCOMPARE(clicked.count(), 2);

        // A second instance cannot take the name.
        ShortcutMenuBridge second;
        QVERIFY(!second.listen(bus.connect(QStringLiteral("second"))));
    }

    void openFolderWithTheFileSelected()
    {
        test::PrivateBus bus;
        if (!bus.available())
            KVR_SKIP_MISSING_TOOL("dbus-daemon is not available");
        QDBusConnection server = bus.connect(QStringLiteral("fm"));
        QDBusConnection client = bus.connect(QStringLiteral("app"));

        // No file manager on the bus: the folder is opened instead.
        auto future = FileOpener::openFolder(QStringLiteral("a b.txt"), QStringLiteral("/data/in"), client);
        QTRY_VERIFY(future.isFinished());
        QVERIFY(future.result());
        QCOMPARE(m_urls.urls, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/data/in"))});

        FakeFileManager fm;
        QVERIFY(server.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fm,
                                      QDBusConnection::ExportScriptableSlots));
        QVERIFY(server.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        future = FileOpener::openFolder(QStringLiteral("a b.txt"), QStringLiteral("/data/in"), client);
        QTRY_VERIFY(future.isFinished());
        QVERIFY(future.result());
        QCOMPARE(fm.shown, QStringList{QStringLiteral("file:///data/in/a%20b.txt")});
        QCOMPARE(m_urls.urls.size(), 1);

        // Without a file name the folder itself is opened, with a trailing slash.
        future = FileOpener::openFolder(std::nullopt, QStringLiteral("/data/in"), client);
        QTRY_VERIFY(future.isFinished());
        QCOMPARE(m_urls.urls.last(), QUrl::fromLocalFile(QStringLiteral("/data/in/")));
        QCOMPARE(fm.shown.size(), 1);
    }

    void openFileAndItsRefusal()
    {
        DesktopFileHandOff handOff;
        DesktopFilesService files(handOff);
        QSignalSpy cannotOpen(&files, &DesktopFilesService::cannotOpenFile);
        const QString path = m_home->path() + QStringLiteral("/note.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(files.openFile(path));
        QCOMPARE(m_urls.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
        QCOMPARE(cannotOpen.count(), 0);

        const QString gone = m_home->path() + QStringLiteral("/gone.txt");
        QVERIFY(!files.openFile(gone));
        QCOMPARE(cannotOpen.count(), 1);
        QCOMPARE(cannotOpen[0][1].toString(), QStringLiteral("无法打开文件"));
        QCOMPARE(cannotOpen[0][2].toString(),
                 QStringLiteral("无法打开 \"%1\"。这个文件是否已被移动、重命名或删除？").arg(gone));
        QCOMPARE(cannotOpen[0][3].toString(), QStringLiteral("关闭"));
        QCOMPARE(m_urls.urls.size(), 1);

        QSignalSpy noPermission(&files, &DesktopFilesService::noPermission);
        files.reportDialogFailure(QStringLiteral("files"), QStringLiteral("portal refused"));
        QCOMPARE(noPermission.count(), 1);
        QCOMPARE(noPermission[0][0].toString(), QStringLiteral("没有权限"));
        QCOMPARE(noPermission[0][1].toString(), QStringLiteral("您尚未授予必要的权限。请在设置中授予权限。"));
    }

    void pickerOptions()
    {
        using O = FilePickerOption;
        QCOMPARE(getOptionsForPlatform(false), (QList<O>{O::file, O::folder}));
        QCOMPARE(getOptionsForPlatform(true), (QList<O>{O::file, O::folder, O::clipboard}));
        QCOMPARE(getOptionsForPlatform(true, true), (QList<O>{O::file, O::folder}));
        DesktopFileHandOff handOff;
        DesktopFilesService files(handOff);
        const QList<Choice> options = files.pickerOptions(true);
        QCOMPARE(options.size(), 3);
        QCOMPARE(options[1].value, QStringLiteral("folder"));
        QCOMPARE(options[1].text, QStringLiteral("文件夹"));
        QCOMPARE(files.localPath(QUrl(QStringLiteral("file:///a/b c"))), QStringLiteral("/a/b c"));
        QCOMPARE(files.localPath(QUrl(QStringLiteral("https://x/y"))), QString());
    }
};

QTEST_MAIN(TestDesktopIntegration)
#include "test_desktop_integration.moc"
