// The desktop home page driven offscreen: navigation column, connections
// pane, header, drops, the paste hotkey and the file-manager entries.

#include "core/navigation/navigator.h"
#include "core/settings/settings_notifier.h"
#include "core/state/container.h"
#include "home/desktop/home_tab_notifier.h"
#include "home/desktop/pc_home_controller.h"
#include "home/desktop/pc_ui_state_notifier.h"
#include "nearby/transfer/cross_file_converters.h"
#include "nearby/transfer/selected_sending_files_notifier.h"
#include "platform/linux/shortcut_menu_bridge.h"
#include "support/await_future.h"
#include "support/log_watch.h"
#include "support/process_state.h"
#include "support/qml_app.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kvr;

namespace {

// A folder holding `count` small files, some in a sub-folder.
void fillFolder(const QString &folder, int count)
{
    // mkpath also succeeds when the folder is already there, and `sub` is made even if count is
    // too small to put a file in it.
    QDir(folder).mkpath(QStringLiteral("sub"));
    for (int i = 0; i < count; ++i) {
        QFile f(folder + (i % 2 ? QStringLiteral("/sub/f%1.txt") : QStringLiteral("/f%1.txt")).arg(i));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
}

// Writes five bytes and returns the path; the file is closed on return, so the caller can hand it
// on at once. An existing file of that name is overwritten, so tests sharing a folder use
// different names.
QString makeFile(const QString &folder, const QString &name)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("hello");
    return path;
}

} // namespace

// Runs one application for all tests: initTestCase() starts it, and init() brings it back to the
// connections page with an empty outbox before each flow. A test acts through clicks, keys, drops
// or the shortcut bridge, then reads the result from the container's notifiers and from items
// found by name. Selection, theme and loaded libraries outlive a test, so a flow that changes the
// selection or theme puts it back. Slots run in declared order, and those that check what is not
// yet loaded at start must stay near the top.
class HomeScreensTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<test::QmlApp>();
        QVERIFY(m_app->window());
        QVERIFY(m_app->waitForItem(QStringLiteral("pcHomePage")));
        QVERIFY(m_files.isValid());
    }
    // Ends the application before m_files is removed. Left to the destructor, the order would be
    // the reverse, since m_files is declared after m_app and so destroyed first.
    void cleanupTestCase() { m_app.reset(); }

    void init()
    {
        // Each flow starts on the connections page with an empty outbox.
        m_app->container().read(navigatorProvider).popToRoot();
        // Popping can start a page transition; the tab is clicked only once the stack is at rest.
        QVERIFY(m_app->waitUntil([&] { return !m_app->find(QStringLiteral("pageStack"))->property("busy").toBool(); }));
        QVERIFY(m_app->click(QStringLiteral("navTab_connections")));
        QVERIFY(m_app->waitForItem(QStringLiteral("pcConnectionsTab")));
        // Files added by the previous flow would spoil the exact counts the tests compare, so the
        // reset is awaited and its result confirmed.
        test::await(outbox().reset());
        QVERIFY(m_app->waitUntil([&] { return outbox().state().isEmpty(); }));
    }

    void startsOnTheAllDevicesConversation()
    {
        // Compared as display strings, so that a mismatch prints readable values.
        QCOMPARE(toDisplayString(m_app->container().read(homeTabProvider).state()),
                 toDisplayString(HomeTab::connections));
        QVERIFY(m_app->item(QStringLiteral("navTab_connections"))->property("highlighted").toBool());
        QVERIFY(!m_app->item(QStringLiteral("navTab_fileManager"))->property("highlighted").toBool());
        QVERIFY(m_app->showsText(QStringLiteral("全部设备")));
        // This is the text of the pane with nothing selected, as detailPaneFollowsTheSelection()
        // shows; at start the conversation is already selected.
        QVERIFY(!m_app->showsText(QStringLiteral("暂无消息")));
        QVERIFY(m_app->window()->title().startsWith(QStringLiteral("青禾渡 - ")));
        // startsWith alone would also accept a title that ends after the dash; this asks for
        // something behind it.
        QVERIFY(m_app->window()->title().size() > QStringLiteral("青禾渡 - ").size());
    }

    // The chat input's folder dialog is made when first asked for, and Qt
    // Quick Dialogs, which only it needs at start, comes with it; it then
    // opens over the window like any dialog, in the home folder.
    void theFolderDialogLoadsWhenFirstAskedFor()
    {
        // A library stays mapped once it has been loaded, so this holds only while no earlier test
        // has opened such a dialog.
        QVERIFY2(!test::mappedLibraries().contains(QStringLiteral("libQt6QuickDialogs2")),
                 "Qt Quick Dialogs is mapped at start");
        QVERIFY(!m_app->find(QStringLiteral("chatInputFolderDialog")));
        QVERIFY(m_app->click(QStringLiteral("chatInputPicker_folder")));
        QObject *dialog = nullptr;
        // The dialog does not exist until the click is handled, so it is looked up again on each
        // poll, and the pointer found is kept for the checks below.
        QVERIFY(m_app->waitUntil([&] {
            dialog = m_app->find(QStringLiteral("chatInputFolderDialog"));
            return dialog && dialog->property("visible").toBool();
        }));
        QVERIFY(m_app->waitForItem(QStringLiteral("fileDialogListView")));
        // At first in the home folder, not in the folder the program was started from.
        QVERIFY(QDir::currentPath() != QDir::homePath());
        QCOMPARE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(QDir::homePath()));
        // Closes the dialog without choosing a folder. The call goes by name because the dialog is
        // known here only as a QObject.
        QMetaObject::invokeMethod(dialog, "reject");
        QVERIFY(m_app->waitUntil([&] { return !dialog->property("visible").toBool(); }));
        QVERIFY(!m_app->item(QStringLiteral("fileDialogListView")));
    }

    // The home page's context menus are made the first time they open (a
    // menu with its entries costs more to build than the list it serves):
    // none exists at start, and the "+" menu opens with its entries. So is
    // the file helper's row document: the empty conversation shown at start
    // has no row kind made yet.
    void contextMenusAreMadeWhenFirstOpened()
    {
        // Looks for the menu objects themselves, not for visible items: a menu that was built but
        // closed would fail here. An earlier test that opened one of them would break this check.
        for (const char *name : {"headerMenu", "deviceRowMenu", "panRowMenu"})
            QVERIFY2(!m_app->find(QString::fromLatin1(name)), name);
        QQuickItem *rows = m_app->waitForItem(QStringLiteral("fileHelperList"));
        QVERIFY(rows && rows->property("count").toInt() == 0);
        // A list without a delegate has no row document loaded; with a count of 0 it does not need
        // one.
        QVERIFY(!rows->property("delegate").value<QObject *>());
        QVERIFY(m_app->click(QStringLiteral("headerAdd")));
        QVERIFY(m_app->waitForItem(QStringLiteral("headerMenu_manualConnect")));
        QObject *menu = m_app->find(QStringLiteral("headerMenu"));
        QVERIFY(menu && menu->property("opened").toBool());
        m_app->pressKey(Qt::Key_Escape);
        // A popup stays visible until its closing transition has ended, so waiting on `visible`
        // keeps the menu from covering the page in the next test.
        QVERIFY(m_app->waitUntil([&] { return !menu->property("visible").toBool(); }));
    }

    // Follows one selected device through three tabs. The connections pane is destroyed on
    // leaving, so the name can reappear only if the selection lives in the notifier and not in the
    // page.
    void navigationColumnSwitchesPages()
    {
        auto &ui = m_app->container().read(pcUIStateProvider);
        ui.setCurrentChatDevice(device(QStringLiteral("Clever Mango")));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("Clever Mango")); }));

        QVERIFY(m_app->click(QStringLiteral("navTab_fileManager")));
        QCOMPARE(toDisplayString(m_app->container().read(homeTabProvider).state()),
                 toDisplayString(HomeTab::fileManager));
        // The tab is held both by homeTabProvider and in the UI state; one click has to change the
        // two together.
        QCOMPARE(toDisplayString(ui.state().currentTab), toDisplayString(HomeTab::fileManager));
        // The selection itself is kept.
        QCOMPARE(ui.state().currentChatDevice->alias, QStringLiteral("Clever Mango"));
        // The old page may take a moment to go, so its absence is polled, while the notifiers
        // above are read directly after the click.
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("pcConnectionsTab")); }));
        QVERIFY(m_app->item(QStringLiteral("navTab_fileManager"))->property("highlighted").toBool());
        QVERIFY(!m_app->item(QStringLiteral("navTab_connections"))->property("highlighted").toBool());

        QVERIFY(m_app->click(QStringLiteral("navTab_clipboard")));
        QCOMPARE(toDisplayString(ui.state().currentTab), toDisplayString(HomeTab::clipboard));

        // Back on the connections page the pane is built again from the selection.
        QVERIFY(m_app->click(QStringLiteral("navTab_connections")));
        QVERIFY(m_app->waitForItem(QStringLiteral("pcConnectionsTab")));
        QVERIFY(m_app->showsText(QStringLiteral("Clever Mango")));
        QCOMPARE(toDisplayString(ui.state().currentTab), toDisplayString(HomeTab::connections));
        // init() resets the tab and the outbox but not the selection, so the default conversation
        // is restored here for the tests that follow.
        ui.selectFileHelper();
    }

    // Walks the detail pane through its four cases: nothing, a drive, a device and the file
    // helper. After each change the documents named by the controller must equal those the page's
    // loaders really use, in the same order.
    void detailPaneFollowsTheSelection()
    {
        auto &ui = m_app->container().read(pcUIStateProvider);
        // Passing no drive clears the selection altogether; it does not fall back to the
        // conversation for all devices.
        ui.setCurrentUserPan(std::nullopt);
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("暂无消息")); }));
        QVERIFY(!m_app->showsText(QStringLiteral("全部设备")));
        QCOMPARE(firstPageViews(), loadedViews());

        UserPanInfo drive;
        drive.id = 3;
        drive.uuid = QStringLiteral("u3");
        drive.customName = QStringLiteral("我的坚果云");
        drive.panInfo.name = QStringLiteral("坚果云");
        // No password is given for this drive, and both a custom name and a provider name are set,
        // so the title check below can tell which of the two is used.
        ui.setCurrentUserPan(drive);
        // A drive whose password is not known shows its page's unlock form,
        // titled with the drive's own name.
        QVERIFY(m_app->waitForItem(QStringLiteral("panUnlockForm")));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("我的坚果云")); }));
        QVERIFY(!m_app->showsText(QStringLiteral("暂无消息")));
        QCOMPARE(detailView(), QStringLiteral("pan"));
        QCOMPARE(firstPageViews(), loadedViews());

        // Signed out, a device is a local-network conversation.
        ui.setCurrentChatDevice(device(QStringLiteral("Brave Kiwi")));
        // Choosing a device replaces the drive without clearing it first: the view changes from
        // `pan` to `localChat`.
        QCOMPARE(detailView(), QStringLiteral("localChat"));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("Brave Kiwi")); }));
        QCOMPARE(firstPageViews(), loadedViews());

        ui.selectFileHelper();
        QCOMPARE(detailView(), QStringLiteral("fileHelper"));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("全部设备")); }));
        QCOMPARE(firstPageViews(), loadedViews());
    }

    void headerMenuReportsTheChosenEntry()
    {
        // Away from the connections page, this header is the only one shown.
        QVERIFY(m_app->click(QStringLiteral("navTab_clipboard")));
        QQuickItem *header = makeHeader();
        // These signals are declared in QML and have no C++ member to point at, hence the string
        // form of SIGNAL.
        QSignalSpy chosen(header, SIGNAL(menuChosen(QString)));
        QSignalSpy refreshed(header, SIGNAL(refreshRequested()));
        QSignalSpy qr(header, SIGNAL(qrRequested()));

        QVERIFY(m_app->click(QStringLiteral("headerRefresh")));
        QCOMPARE(refreshed.count(), 1);
        QVERIFY(m_app->click(QStringLiteral("headerQr")));
        QCOMPARE(qr.count(), 1);

        QVERIFY(m_app->click(QStringLiteral("headerAdd")));
        // Entries are named from the prefix `headerMenu_` and the id given in makeHeader(), so the
        // id `addDrive` is clicked as `headerMenu_addDrive` and reported below as `addDrive`.
        QVERIFY(m_app->waitForItem(QStringLiteral("headerMenu_addDrive")));
        for (const char *entry : {"手动连接", "故障排除", "使用说明", "下载其他端"})
            QVERIFY(m_app->showsText(QString::fromUtf8(entry)));
        QVERIFY(m_app->click(QStringLiteral("headerMenu_addDrive")));
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), QStringLiteral("addDrive"));
        // The menu must be gone before the header's own texts are checked.
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("headerMenu_addDrive")); }));

        // Signed out: the name asks to sign in; the count starts at 0.
        QVERIFY(m_app->showsText(QStringLiteral("未登录，点我登录")));
        QCOMPARE(outboxCount(), QStringLiteral("0"));
        const QString a = makeFile(m_files.path(), QStringLiteral("count.txt"));
        test::await(outbox().addFiles<QString>(&CrossFileConverters::convertFilePath, {a}));
        // The label follows the outbox through a binding of the page, so the new count is polled
        // rather than read at once.
        QVERIFY(m_app->waitUntil([&] { return outboxCount() == QStringLiteral("1"); }));
        // The window's content item is only the visual parent and does not own the header. Left in
        // place, it would lie over later pages and answer to the same object names.
        delete header;
    }

    // The pages the header opens are pushed by name: signed out, the name
    // opens the sign-in page and the avatar the mine page.
    void headerPushesPagesByName()
    {
        QVERIFY(m_app->click(QStringLiteral("navTab_clipboard")));
        QQuickItem *header = makeHeader();
        auto &nav = m_app->container().read(navigatorProvider);
        // Records each push with its arguments, so the names can be compared at the end although
        // every page has been popped by then.
        QSignalSpy pushed(&nav, &Navigator::pushed);
        for (const char *control : {"headerName", "headerAvatar", "navSettings", "headerOutbox"}) {
            QVERIFY(m_app->click(QString::fromLatin1(control)));
            // The stack has to be seen non-empty before it is popped; the transition back must
            // then end before the next control can be clicked.
            QVERIFY(m_app->waitUntil([&] { return !nav.state().entries.isEmpty(); }));
            nav.popToRoot();
            QVERIFY(
                m_app->waitUntil([&] { return !m_app->item(QStringLiteral("pageStack"))->property("busy").toBool(); }));
        }
        QStringList names;
        for (const auto &args : pushed)
            names << args.at(1).toString();
        // Comparing the full list checks the order and also that each click pushed exactly one
        // page.
        QCOMPARE(names,
                 (QStringList{QStringLiteral("LoginPage"), QStringLiteral("MineTab"), QStringLiteral("SettingsTab"),
                              QStringLiteral("SelectedFilesPage")}));
        delete header;
    }

    // Covers two drops in a row, each begun on another tab, since the switch to the connections
    // page would go unnoticed if the flow started there.
    void droppedFilesGoToTheOutboxAndShowConnections()
    {
        const QString a = makeFile(m_files.path(), QStringLiteral("a.txt"));
        const QString b = makeFile(m_files.path(), QStringLiteral("b.jpg"));
        QVERIFY(m_app->click(QStringLiteral("navTab_clipboard")));
        drop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
        QVERIFY(m_app->waitUntil([&] { return outbox().state().size() == 2; }));
        QVERIFY(
            m_app->waitUntil([&] { return m_app->container().read(homeTabProvider).state() == HomeTab::connections; }));
        QVERIFY(m_app->item(QStringLiteral("navTab_connections"))->property("highlighted").toBool());
        QVERIFY(m_app->waitUntil([&] { return outboxCount() == QStringLiteral("2"); }));

        // One folder: every file below it, however many.
        QTemporaryDir folder;
        // The second drop adds to the first: 2 + 130 = 132. The count is above 100 on purpose, as
        // the limit tested for the file-manager entry does not apply to drops.
        fillFolder(folder.path(), 130);
        QVERIFY(m_app->click(QStringLiteral("navTab_fileManager")));
        drop({QUrl::fromLocalFile(folder.path())});
        QVERIFY(m_app->waitUntil([&] { return outbox().state().size() == 132; }));
        QVERIFY(
            m_app->waitUntil([&] { return m_app->container().read(homeTabProvider).state() == HomeTab::connections; }));
    }

    void aFailedDropAddsNothingAndStaysOnThePage()
    {
        QTemporaryDir folder;
        fillFolder(folder.path(), 2);
        const QString a = makeFile(m_files.path(), QStringLiteral("c.txt"));
        QVERIFY(m_app->click(QStringLiteral("navTab_fileManager")));
        // A folder among other items cannot be read as a file: the whole drop fails.
        test::LogWatch log;
        drop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(folder.path())});
        // An outbox that stays empty gives nothing to wait for, so the logged error marks the
        // point at which the drop has been dealt with.
        QVERIFY(m_app->waitUntil([&] { return log.seen(QStringLiteral("reportErrorAndLog")); })); // the failure
        // The readable file c.txt is left out as well: no part of a failed drop is kept.
        QCOMPARE(outbox().state().size(), 0);
        QCOMPARE(toDisplayString(m_app->container().read(homeTabProvider).state()),
                 toDisplayString(HomeTab::fileManager));
    }

    // Pastes text, then files, then an image into the same outbox, so the expected counts build on
    // each other: 0, 4 and 5.
    void pasteHotkeyAddsCopiedFiles()
    {
        QTemporaryDir folder;
        fillFolder(folder.path(), 3);
        const QString a = makeFile(m_files.path(), QStringLiteral("p1.txt"));
        // Only text: nothing is added.
        QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
        // Started before the key press so that the line is caught; for plain text it is the only
        // sign that the paste was handled.
        test::LogWatch log;
        m_app->pressKey(Qt::Key_V, Qt::ControlModifier);
        QVERIFY(m_app->waitUntil([&] { return log.seen(QStringLiteral("cached to file: null")); })); // no files in it
        QCOMPARE(outbox().state().size(), 0);

        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(folder.path())});
        // The clipboard takes ownership of the data, which is why it is made with new and not
        // deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
        m_app->pressKey(Qt::Key_V, Qt::ControlModifier);
        // One file and a folder of three make 4. Unlike a drop, a paste accepts a folder among
        // other items and adds the files below it.
        QVERIFY(m_app->waitUntil([&] { return outbox().state().size() == 4; }));
        QVERIFY(m_app->waitUntil([&] { return outboxCount() == QStringLiteral("4"); }));

        // A copied image goes in as a PNG file of the clipboard cache folder.
        QImage image(8, 8, QImage::Format_RGB32);
        // A new QImage has undefined pixels, so it is filled before it is copied.
        image.fill(Qt::blue);
        QGuiApplication::clipboard()->setImage(image);
        m_app->pressKey(Qt::Key_V, Qt::ControlModifier);
        QVERIFY(m_app->waitUntil([&] { return outbox().state().size() == 5; }));
        QVERIFY(toDisplayString(outbox().state()).contains(QStringLiteral("kvr_clipboard_")));
    }

    // Tests both sides of the limit: 101 files are refused and 100 are accepted. The clipboard tab
    // is chosen first so that an unwanted switch to the connections page would show.
    void fileManagerEntryLimitsFoldersToAHundredFiles()
    {
        QTemporaryDir hundred, tooMany;
        fillFolder(hundred.path(), 100);
        fillFolder(tooMany.path(), 101);
        QVERIFY(m_app->click(QStringLiteral("navTab_clipboard")));

        // Calls the bridge directly with an action name and a path, so no file manager is needed.
        ShortcutMenuBridge::instance().Clicked(QStringLiteral("add_to_kvr"), tooMany.path());
        QVERIFY(
            m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("文件过多，达到101个，最多支持100个")); }));
        // A refused folder adds nothing, not even its first hundred files.
        QCOMPARE(outbox().state().size(), 0);

        ShortcutMenuBridge::instance().Clicked(QStringLiteral("add_to_kvr"), hundred.path());
        QVERIFY(m_app->waitUntil([&] { return outbox().state().size() == 100; }));

        const QString file = makeFile(m_files.path(), QStringLiteral("menu.txt"));
        ShortcutMenuBridge::instance().Clicked(QStringLiteral("add_to_kvr"), file);
        // The limit counts the files of one folder, not the outbox: with 100 already there, a
        // single file still goes in and makes 101.
        QVERIFY(m_app->waitUntil([&] { return outbox().state().size() == 101; }));
        // The newest file stands at the front of the list, before the hundred added earlier.
        QCOMPARE(outbox().state().first().path.value_or(QString()), file);
        // The page is not switched.
        QCOMPARE(toDisplayString(m_app->container().read(homeTabProvider).state()),
                 toDisplayString(HomeTab::clipboard));
    }

    void addAndOpenShowsTheWindowEvenWhenRefused()
    {
        QTemporaryDir tooMany;
        fillFolder(tooMany.path(), 101);
        // The window is hidden first, as it would otherwise be visible whatever the entry did.
        m_app->window()->hide();
        QVERIFY(!m_app->window()->isVisible());
        ShortcutMenuBridge::instance().Clicked(QStringLiteral("add_to_kvr_and_open"), tooMany.path());
        // Checked without waiting: the window must be shown before Clicked returns, while the
        // message about the limit may come later.
        QVERIFY(m_app->window()->isVisible());
        QVERIFY(
            m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("文件过多，达到101个，最多支持100个")); }));
        QCOMPARE(outbox().state().size(), 0);
    }

    // Set KVR_SCREENSHOT_DIR to look at the home page in both themes.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("KVR_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("KVR_SCREENSHOT_DIR not set");
        const QString a = makeFile(m_files.path(), QStringLiteral("shot.txt"));
        // One file in the outbox makes the header show a count of 1 in the pictures.
        test::await(outbox().addFiles<QString>(&CrossFileConverters::convertFilePath, {a}));
        auto &settings = m_app->container().read(settingsProvider);
        // Each theme gives three pictures; for light these are home-light.png, home-menu-light.png
        // and home-empty-light.png.
        for (const auto &[theme, name] : {std::pair{ThemeMode::light, "light"}, std::pair{ThemeMode::dark, "dark"}}) {
            settings.setTheme(theme);
            // Gives the window time to redraw in the new theme before it is grabbed.
            QTest::qWait(300);
            QVERIFY(m_app->window()->grabWindow().save(dir + QStringLiteral("/home-%1.png").arg(QLatin1String(name))));
            QVERIFY(m_app->click(QStringLiteral("headerAdd")));
            QTest::qWait(300);
            QVERIFY(
                m_app->window()->grabWindow().save(dir + QStringLiteral("/home-menu-%1.png").arg(QLatin1String(name))));
            m_app->pressKey(Qt::Key_Escape);
            m_app->container().read(pcUIStateProvider).setCurrentUserPan(std::nullopt);
            QTest::qWait(200);
            QVERIFY(m_app->window()->grabWindow().save(dir +
                                                       QStringLiteral("/home-empty-%1.png").arg(QLatin1String(name))));
            // Brings the conversation back, so the dark round starts from the same page as the
            // light one.
            m_app->container().read(pcUIStateProvider).selectFileHelper();
        }
        // The theme is not reset by init(), so it is put back here.
        settings.setTheme(ThemeMode::light);
    }

private:
    // Asks the container on each call; the reference must not be kept beyond the life of m_app.
    SelectedSendingFilesNotifier &outbox() { return m_app->container().read(selectedSendingFilesProvider); }

    QString outboxCount() const
    {
        QObject *label = m_app->find(QStringLiteral("headerOutboxCount"));
        // Without a label the result is an empty string, which equals no count, so a caller that
        // polls simply goes on waiting.
        return label ? label->property("text").toString() : QString();
    }

    // Derives the identity from the alias: `Brave Kiwi` gets the did `Brave Kiwi-did` and the
    // fingerprint `Brave Kiwi`. Devices with different aliases are thus distinct although they
    // share address and port.
    static Device device(const QString &alias)
    {
        Device d;
        d.did = alias + QStringLiteral("-did");
        d.ip = QStringLiteral("10.0.0.9");
        d.version = QStringLiteral("2.0");
        d.port = 53317;
        d.fingerprint = alias;
        d.alias = alias;
        return d;
    }

    // The documents the root view compiles beside its own for the
    // selection now, and those the connections page loads for it.
    QList<QUrl> firstPageViews() { return m_app->container().findChild<PCHomeController *>()->firstPageViews(); }
    QList<QUrl> loadedViews()
    {
        QList<QUrl> views;
        // The fixed order matters because the result is compared as a list with firstPageViews():
        // the connections list comes first, then the detail pane. Missing or inactive loaders are
        // skipped, so with the list and a drive open it holds two documents.
        for (const char *name : {"connectionsListLoader", "localChatLoader", "panPageLoader", "fileHelperLoader"}) {
            QObject *loader = m_app->find(QString::fromLatin1(name));
            if (loader && loader->property("active").toBool())
                views.append(loader->property("source").toUrl());
        }
        return views;
    }

    QString detailView()
    {
        // On another tab the pane does not exist; the empty string returned then matches no view
        // name.
        QObject *pane = m_app->find(QStringLiteral("pcConnectionsTab"));
        if (!pane)
            return {};
        m_app->waitUntil([] { return true; }, 50);
        return pane->property("detail").value<ConnectionsDetail>().view;
    }

    // The header as the connections tab uses it, placed over the window.
    QQuickItem *makeHeader()
    {
        QQmlComponent component(&m_app->engine());
        // The ids set here become the entry names that the tests click, so a change has to be made
        // in both places. The high z keeps the header above the page, where it can receive the
        // clicks.
        component.setData("import QtQuick\nimport Qinghedu\nPCHomeHeader { z: 500; width: 320; "
                          "mainMenus: [{ id: \"manualConnect\", text: \"手动连接\" }, "
                          "{ id: \"troubleshoot\", text: \"故障排除\" }, { id: \"addDrive\", text: \"添加云盘\" }, "
                          "{ id: \"usage\", text: \"使用说明\" }, { id: \"downloads\", text: \"下载其他端\" }] }",
                          QUrl());
        auto *header = qobject_cast<QQuickItem *>(component.create());
        if (!header)
            qWarning() << component.errorString();
        // Makes the header visible in the window without handing over ownership, so every caller
        // deletes it when done.
        header->setParentItem(m_app->window()->contentItem());
        header->setPosition(QPointF(400, 300));
        // Lets the header be laid out before a caller clicks on its controls.
        QTest::qWait(50);
        return header;
    }

    // Plays a whole drag over the middle of the window: enter, move, drop. The order is needed
    // because Qt Quick passes the drop to an item that has accepted the drag before.
    void drop(const QList<QUrl> &urls)
    {
        // May live on the stack because sendEvent delivers each event before it returns; the
        // events only point to it.
        QMimeData data;
        data.setUrls(urls);
        const QPoint at(m_app->window()->width() / 2, m_app->window()->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_app->window(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_app->window(), &move);
        QDropEvent dropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_app->window(), &dropEvent);
    }

    std::unique_ptr<test::QmlApp> m_app;
    // Shared by all tests and removed with the test object, so files made by one flow are still
    // there in the next.
    QTemporaryDir m_files;
};

// Needs a GUI application, since the tests use a window, key events and the clipboard.
QTEST_MAIN(HomeScreensTest)
#include "tst_home_screens.moc"
