// The settings tab and its pages driven offscreen: each setting reaches the
// store (so it survives a restart) and the running application, and a setter
// that fails leaves the control and the store as they were.

#include "core/i18n/locale_settings.h"
#include "core/files/destination.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/settings/persistence_service.h"
#include "core/settings/preferences_store.h"
#include "core/settings/settings_notifier.h"
#include "core/shell/platform_flags.h"
#include "core/state/container.h"
#include "nearby/server/server_notifier.h"
#include "platform/linux/auto_start.h"
#include "platform/linux/system_context_menus.h"
#include "support/await_future.h"
#include "support/log_watch.h"
#include "support/qml_app.h"
#include "support/screen_look.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTest>

#include <algorithm>

using namespace kvr;

namespace {

// Built from the running persistence service's directory, so the path is that of the file the
// application under test uses; BrokenSettingsFile blocks exactly this path.
QString settingsFile()
{
    return PersistenceService::getSP().dir() + QLatin1Char('/') + PreferencesStore::settingsFileName();
}

// The store as a restarted application reads it.
std::unique_ptr<PreferencesStore> reopenedStore() { return PreferencesStore::open(PersistenceService::getSP().dir()); }

// The files behind both menu entries in one list. The lookup takes the key as well as the title,
// so a changed title in kAddToKvr or kAddToKvrAndOpen flows through here without edits to the
// tests.
QStringList contextMenuFiles()
{
    return SystemContextMenus::entryFiles(QString::fromLatin1(SystemContextMenus::kAddToKvr.key),
                                          QString::fromUtf8(SystemContextMenus::kAddToKvr.title)) +
        SystemContextMenus::entryFiles(QString::fromLatin1(SystemContextMenus::kAddToKvrAndOpen.key),
                                       QString::fromUtf8(SystemContextMenus::kAddToKvrAndOpen.title));
}

// True for an empty list, as noneExists is too; the two are opposites only for lists with one
// file. With some files present and others absent both are false, so a half-written set of menu
// entries satisfies neither check.
bool allExist(const QStringList &files)
{
    return std::all_of(files.begin(), files.end(), [](const QString &f) { return QFileInfo::exists(f); });
}
bool noneExists(const QStringList &files)
{
    return std::none_of(files.begin(), files.end(), [](const QString &f) { return QFileInfo::exists(f); });
}

// A folder where the settings file goes makes every write fail until released.
class BrokenSettingsFile {
public:
    // The file has to go first, because a directory cannot be created under a name a file holds.
    // What was stored on disk goes with it, so a test that reopens the store after this scope sees
    // just what was written since.
    BrokenSettingsFile()
    {
        QFile::remove(settingsFile());
        QDir().mkdir(settingsFile());
    }
    // rmdir removes an empty directory only, which is what the constructor made. Tests keep the
    // object in an inner block so that the path is free again before the next write that has to
    // succeed.
    ~BrokenSettingsFile() { QDir().rmdir(settingsFile()); }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and they share one application,
// container and store. A setting changed by one test is therefore what the next one starts from,
// which is why tests put values back at their end or set the ones they need at their start. Moving
// a slot can break the assumptions of those after it.
class SettingsScreensTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<test::QmlApp>();
        QVERIFY(m_app->window());
        m_app->window()->resize(1000, 1100);
        // The home page is the root that init() pops back to, so no test starts before it has been
        // built.
        QVERIFY(m_app->waitForItem(QStringLiteral("pcHomePage")));
    }
    void cleanupTestCase()
    {
        // The order matters: server() reads the notifier from the container inside m_app, so the
        // server must be stopped, and the stop awaited, while the application still exists.
        test::await(server().stopServer());
        m_app.reset();
    }

    // Gives each test and each data row the root page and an empty toast. The toast is cleared
    // last, after the pages have gone; a message left from an earlier test would end a wait for a
    // toast at once or fail a check that none was shown.
    void init()
    {
        navigator().popToRoot();
        settle();
        overlay().showToast(QString());
    }

    // Every switch of the three pages: the state, the store on disk and the
    // control follow each toggle, both ways.
    void switchesStoreTheirSetting_data()
    {
        // A row names the page to push, the settings entry, the key in the store and the name in
        // the state's JSON form. The switch has no column because its object name is the entry's
        // with "Switch" added: "networkHttps" gives "networkHttpsSwitch".
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("field");
        QTest::newRow("quick receive") << "SettingsTab"
                                       << "settingsQuickSave"
                                       << "cv_quick_save"
                                       << "quickSave";
        QTest::newRow("shell menu") << "SettingsTab"
                                    << "settingsContextMenus"
                                    << "cv_open_system_context_menus"
                                    << "openSystemContextMenus";
        QTest::newRow("tray on close") << "SettingsTab"
                                       << "settingsMinimizeToTray"
                                       << "cv_minimize_to_tray"
                                       << "minimizeToTray";
        QTest::newRow("clipboard sync") << "SettingsTab"
                                        << "settingsAutoSyncClipboard"
                                        << "cv_auto_sync_clipboard"
                                        << "autoSyncClipboard";
        QTest::newRow("encryption") << "NetworkSettingsPage"
                                    << "networkHttps"
                                    << "cv_https"
                                    << "https";
        QTest::newRow("window placement") << "ThemeSettingsPage"
                                          << "themeSaveWindowPlacement"
                                          << "cv_save_window_placement"
                                          << "saveWindowPlacement";
        // The same key and field as the earlier tray row, reached through the control on the other
        // page.
        QTest::newRow("tray on close, theme page") << "ThemeSettingsPage"
                                                   << "themeMinimizeToTray"
                                                   << "cv_minimize_to_tray"
                                                   << "minimizeToTray";
        QTest::newRow("animations") << "ThemeSettingsPage"
                                    << "themeAnimations"
                                    << "cv_enable_animations"
                                    << "enableAnimations";
        QTest::newRow("start at login") << "ThemeSettingsPage"
                                        << "themeLaunchAtStartup"
                                        << "cv_launch_at_startup"
                                        << "launchAtStartup";
    }
    void switchesStoreTheirSetting()
    {
        QFETCH(QString, page);
        QFETCH(QString, entry);
        QFETCH(QString, key);
        QFETCH(QString, field);
        push(page);
        QQuickItem *row = m_app->waitForItem(entry);
        QVERIFY(row);
        // Checks the layout too: the box that holds the control has one fixed width on all these
        // pages.
        QCOMPARE(row->property("controlBox").value<QQuickItem *>()->width(), 200.0);
        const QString switchName = entry + QStringLiteral("Switch");
        // Two passes cover both directions and leave the setting as it was found. The old value is
        // read afresh in each pass, so the row works whatever the starting state: a switch that is
        // on goes true to false, then false to true.
        for (int i = 0; i < 2; ++i) {
            const bool before = settingsMap().value(field).toBool();
            QCOMPARE(m_app->item(switchName)->property("checked").toBool(), before);
            QVERIFY(m_app->click(switchName));
            QVERIFY(m_app->waitUntil([&] { return settingsMap().value(field).toBool() == !before; }));
            // Read right after the state has changed and without a further wait, so the value must
            // be on disk by the time the state is published. Comparing with a filled optional also
            // makes an absent key fail, even where the expected value is false.
            QCOMPARE(reopenedStore()->getBool(key), std::optional(!before));
            QCOMPARE(m_app->item(switchName)->property("checked").toBool(), !before);
            // Encryption switched off tells so in its notice.
            if (field == QLatin1String("https") && before)
                closeEncryptionNotice();
            QTest::qWait(300);
        }
    }

    // What each setting changes in the running application.
    void settingsReachTheApplication()
    {
        // Animations: the global switch follows.
        push(QStringLiteral("ThemeSettingsPage"));
        // Animations must be on at this point. The switch test before this one toggles them twice
        // and so leaves them unchanged, and the second click below turns them on again for the
        // tests that follow.
        QVERIFY(m_app->container().read(animationProvider).state());
        QVERIFY(m_app->click(QStringLiteral("themeAnimationsSwitch")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->container().read(animationProvider).state(); }));
        QVERIFY(m_app->click(QStringLiteral("themeAnimationsSwitch")));
        QVERIFY(m_app->waitUntil([&] { return m_app->container().read(animationProvider).state(); }));

        // Brightness: the theme turns dark at once and is stored by name.
        QObject *theme = themeSingleton();
        QVERIFY(theme);
        // The first click opens the choice and the second picks an entry, whose object name ends
        // in the name that is stored.
        QVERIFY(m_app->click(QStringLiteral("themeBrightness")));
        QVERIFY(m_app->click(QStringLiteral("themeBrightnessItem_dark")));
        QVERIFY(m_app->waitUntil([&] { return theme->property("dark").toBool(); }));
        QCOMPARE(reopenedStore()->getString(QStringLiteral("cv_theme")), std::optional(QStringLiteral("dark")));
        // Back to light, since the theme would otherwise stay dark for the rest of the run.
        QVERIFY(m_app->click(QStringLiteral("themeBrightness")));
        QVERIFY(m_app->click(QStringLiteral("themeBrightnessItem_light")));
        QVERIFY(m_app->waitUntil([&] { return !theme->property("dark").toBool(); }));

        // Tray on close is one setting shown on two pages.
        const bool tray = settings().minimizeToTray;
        QVERIFY(m_app->click(QStringLiteral("themeMinimizeToTraySwitch")));
        QVERIFY(m_app->waitUntil([&] { return settings().minimizeToTray != tray; }));
        // The settings tab is pushed on top of the theme page, so the switch found next belongs to
        // the tab and has to show a value that was changed elsewhere.
        push(QStringLiteral("SettingsTab"));
        QCOMPARE(m_app->waitForItem(QStringLiteral("settingsMinimizeToTraySwitch"))->property("checked").toBool(),
                 !tray);
        // Restored through the notifier rather than by a click, as the page in front is now
        // another one.
        m_app->container().read(settingsProvider).setMinimizeToTray(tray);
    }

    void startAtLoginWritesTheEntryAndShowsStartHidden()
    {
        push(QStringLiteral("ThemeSettingsPage"));
        // Both checks are preconditions: the setting starts switched off, and the row for starting
        // hidden is not there while it is off.
        QVERIFY(!settings().launchAtStartup);
        QVERIFY(!m_app->item(QStringLiteral("themeStartHidden")));
        QVERIFY(m_app->click(QStringLiteral("themeLaunchAtStartupSwitch")));
        QVERIFY(m_app->waitUntil([&] { return settings().launchAtStartup; }));
        // The state alone would not prove that anything was written for the desktop, so the entry
        // itself is looked up, here and again after switching off.
        QVERIFY(AutoStart::isEnabled());
        QQuickItem *startHidden = m_app->waitForItem(QStringLiteral("themeStartHidden"));
        QVERIFY(startHidden);
        // The row fades in; the click on its switch waits until it is fully opaque.
        QVERIFY(m_app->waitUntil([&] { return startHidden->opacity() == 1.0; }));
        QVERIFY(m_app->click(QStringLiteral("themeStartHiddenSwitch")));
        QCOMPARE(reopenedStore()->getBool(QStringLiteral("cv_auto_start_launch_minimized")), std::optional(true));

        QVERIFY(m_app->click(QStringLiteral("themeLaunchAtStartupSwitch")));
        QVERIFY(m_app->waitUntil([&] { return !settings().launchAtStartup; }));
        QVERIFY(!AutoStart::isEnabled());
        // This uses the item found while the setting was on, so it relies on the row being hidden
        // and not destroyed when the setting is switched off.
        QVERIFY(!startHidden->isVisible());
    }

    void failedStartAtLoginStoresNothing()
    {
        push(QStringLiteral("ThemeSettingsPage"));
        // Turns the path of the entry file into a directory with something in it. It can then
        // neither be opened as a file nor be removed as an empty directory, so writing the entry
        // fails. The path must be free beforehand, which the test above sees to by switching the
        // setting off.
        QVERIFY(QDir().mkpath(AutoStart::entryPath() + QStringLiteral("/blocked")));
        QVERIFY(m_app->click(QStringLiteral("themeLaunchAtStartupSwitch")));
        QVERIFY(m_app->waitUntil([&] { return toast() == QStringLiteral("自动启动设置失败！"); }));
        QVERIFY(!settings().launchAtStartup);
        // An absent key and a stored false are both fine here, as earlier tests have already
        // written this key; what must not be found is true.
        QCOMPARE(reopenedStore()->getBool(QStringLiteral("cv_launch_at_startup")).value_or(false), false);
        QVERIFY(!m_app->item(QStringLiteral("themeLaunchAtStartupSwitch"))->property("checked").toBool());
        QVERIFY(!m_app->item(QStringLiteral("themeStartHidden")));
        // The directory has a child, so a plain rmdir would leave it and block later writes of the
        // entry.
        QDir(AutoStart::entryPath()).removeRecursively();
    }

    // A store that cannot be written: the switch stays where it was.
    void failedWriteKeepsTheSwitch()
    {
        push(QStringLiteral("SettingsTab"));
        const bool before = settings().quickSave;
        {
            BrokenSettingsFile broken;
            // Created before the click so that it is listening when the write fails.
            test::LogWatch log;
            QVERIFY(m_app->click(QStringLiteral("settingsQuickSaveSwitch")));
            // The failure leaves no trace in the state or on the switch, so the log line is the
            // one thing to wait for. Without this wait the two comparisons below would hold even
            // if the write had not been tried yet.
            QVERIFY(
                m_app->waitUntil([&] { return log.seen(QStringLiteral("reportErrorAndLog")); })); // the failed write
            QCOMPARE(settings().quickSave, before);
            QCOMPARE(m_app->item(QStringLiteral("settingsQuickSaveSwitch"))->property("checked").toBool(), before);
        }
        // The settings path is free again here, and the same switch must work after a failure,
        // which shows that the failed attempt did not leave it stuck.
        QVERIFY(m_app->click(QStringLiteral("settingsQuickSaveSwitch")));
        QVERIFY(m_app->waitUntil([&] { return settings().quickSave != before; }));
        m_app->container().read(settingsProvider).setQuickSave(before);
    }

    void saveFolderButtonClearsOrPicks()
    {
        // The button has two meanings: with a folder set a click clears it, with none a click
        // opens the folder dialog. Setting a folder first gives the test the clearing case, and
        // the clearing then sets up the dialog case.
        m_app->container().read(settingsProvider).setDestination(QStringLiteral("/srv/incoming"));
        push(QStringLiteral("SettingsTab"));
        QVERIFY(m_app->showsText(QStringLiteral("/srv/incoming")));
        QVERIFY(m_app->click(QStringLiteral("settingsDestination")));
        QVERIFY(m_app->waitUntil([&] { return !settings().destination; }));
        // Back to the default means that the key is removed, not that an empty path is stored.
        QVERIFY(!reopenedStore()->contains(QStringLiteral("cv_destination")));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("(下载)")); }));
        // Fetched through find() as a plain QObject, and before it is shown; the tests below
        // follow its visible property.
        QObject *dialog = m_app->find(QStringLiteral("settingsFolderDialog"));
        QVERIFY(dialog);
        // The dialog opens in the receive folder, the default one here.
        const QString receiveFolder = getDefaultDestinationDirectory();
        // The folder has to exist for the dialog to open in it. The check below it makes sure that
        // it differs from the home folder, so a dialog that opened at home could not pass for one
        // that opened in the right place.
        QVERIFY(QDir().mkpath(receiveFolder));
        QVERIFY(receiveFolder != QDir::homePath());
        QVERIFY(m_app->click(QStringLiteral("settingsDestination")));
        QVERIFY(m_app->waitUntil([&] { return dialog->property("visible").toBool(); }));
        QCOMPARE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(receiveFolder));
        test::shootInBothThemes(*m_app, QStringLiteral("settings-receive-folder-dialog"));
        // A page that comes in front (an offer, say) cancels it rather than
        // leave it above that page; it opens again afterwards.
        const int page = navigator().pushPage(QStringLiteral("AboutPage"));
        QVERIFY(m_app->waitUntil([&] { return !dialog->property("visible").toBool(); }));
        navigator().remove(page);
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("aboutPage")); }));
        QVERIFY(m_app->click(QStringLiteral("settingsDestination")));
        QVERIFY(m_app->waitUntil([&] { return dialog->property("visible").toBool(); }));
        // Closing the dialog without a choice must leave the destination unset.
        QMetaObject::invokeMethod(dialog, "reject");
        QVERIFY(!settings().destination);
    }

    void shellMenuSwitchAndNetworkRowManageTheEntries()
    {
        push(QStringLiteral("SettingsTab"));
        // Starts from a switch that is on, whatever earlier tests left, so that the three clicks
        // below mean off, on and off.
        if (!settings().openSystemContextMenus)
            m_app->container().read(settingsProvider).setSystemContextMenusOpen(true);
        QVERIFY(m_app->click(QStringLiteral("settingsContextMenusSwitch")));
        QVERIFY(m_app->waitUntil([&] { return !settings().openSystemContextMenus; }));
        // Checked at once after the state changed, so the files must be gone before the switch
        // reports off. In the other direction the test waits for the files themselves.
        QVERIFY(noneExists(contextMenuFiles()));
        QVERIFY(m_app->click(QStringLiteral("settingsContextMenusSwitch")));
        QVERIFY(m_app->waitUntil([&] { return allExist(contextMenuFiles()); }));
        QVERIFY(m_app->click(QStringLiteral("settingsContextMenusSwitch")));
        QVERIFY(m_app->waitUntil([&] { return noneExists(contextMenuFiles()); }));

        // The network row adds them whatever the switch shows.
        QVERIFY(m_app->click(QStringLiteral("settingsNetworkRow")));
        QVERIFY(m_app->waitForItem(QStringLiteral("networkSettingsPage")));
        // The switch is off and its files were just seen to be gone, so these can only come from
        // opening the network page. The state must still say off: the row adds the files without
        // touching the setting.
        QVERIFY(allExist(contextMenuFiles()));
        QVERIFY(!settings().openSystemContextMenus);
        // Leaves the setting on, so that the store and the files agree again for the tests that
        // follow.
        m_app->container().read(settingsProvider).setSystemContextMenusOpen(true);
    }

    void settingsTabLeadsToItsPages()
    {
        push(QStringLiteral("SettingsTab"));
        QVERIFY(m_app->click(QStringLiteral("settingsThemeRow")));
        QVERIFY(m_app->waitForItem(QStringLiteral("themeSettingsPage")));
        QSignalSpy pushed(&navigator(), &Navigator::pushed);
        navigator().popToRoot();
        push(QStringLiteral("SettingsTab"));
        // Drops the push of the settings tab itself; the count of 1 further down then stands for
        // the about row alone and would catch a row that opens its page twice.
        pushed.clear();
        // The tab watches the update provider; no newer version is known on
        // the desktop, so the about row has no subtitle.
        QVERIFY(m_app->container().watch(QStringLiteral("appUpdateProvider")));
        QVERIFY(m_app->item(QStringLiteral("settingsAboutTitle")));
        QVERIFY(!m_app->item(QStringLiteral("settingsAboutSubtitle")));
        // The about row opens the about settings page.
        QVERIFY(!navigator().isPending(QStringLiteral("AboutSettingsPage")));
        QVERIFY(m_app->click(QStringLiteral("settingsAboutRow")));
        QVERIFY(m_app->waitForItem(QStringLiteral("aboutSettingsPage")));
        QCOMPARE(pushed.count(), 1);
        QCOMPARE(navigator().currentName(), QStringLiteral("AboutSettingsPage"));
        QVERIFY(toast().isEmpty());
    }

    // Port text: only whole numbers are stored, digit by digit.
    void portAndGroupFieldsStoreAsTyped()
    {
        // Known starting values for which neither field shows its hint; the hints appear once the
        // values below differ from them.
        m_app->container().read(settingsProvider).setPort(53317);
        m_app->container().read(settingsProvider).setMulticastGroup(QStringLiteral("224.0.0.167"));
        push(QStringLiteral("NetworkSettingsPage"));
        QVERIFY(!m_app->item(QStringLiteral("networkPortHint")));
        QVERIFY(!m_app->item(QStringLiteral("networkGroupHint")));

        QVERIFY(m_app->click(QStringLiteral("networkPortField")));
        m_app->pressKey(Qt::Key_A, Qt::ControlModifier);
        // Created after the two setters above, so it counts only what typing causes. Letters over
        // a selected number and then an emptied field must both publish nothing, which leaves
        // 53317 in place.
        QSignalSpy published(&m_app->container().read(settingsProvider), &NotifierBase::stateChanged);
        m_app->typeText(QStringLiteral("abc"));
        m_app->pressKey(Qt::Key_A, Qt::ControlModifier);
        m_app->pressKey(Qt::Key_Backspace);
        QCOMPARE(published.count(), 0);
        QCOMPARE(settings().port, 53317);
        QList<int> stored;
        // Records the port at each published state. The field is empty by now, so "8080" must
        // yield 8, 80, 808 and 8080: one store per digit, with short numbers accepted on the way.
        // Sender and receiver share a thread, so the list is complete when typeText returns.
        const auto connection = connect(&m_app->container().read(settingsProvider), &NotifierBase::stateChanged, this,
                                        [&] { stored << settings().port; });
        m_app->typeText(QStringLiteral("8080"));
        // The lambda refers to a local list, and the changes to the multicast group further down
        // publish states as well, so the connection ends as soon as the digits are in.
        disconnect(connection);
        QCOMPARE(stored, (QList<int>{8, 80, 808, 8080}));
        QCOMPARE(reopenedStore()->getInt(QStringLiteral("cv_port")), std::optional<qint64>(8080));
        QVERIFY(m_app->waitForItem(QStringLiteral("networkPortHint")));

        QVERIFY(m_app->click(QStringLiteral("networkMulticastField")));
        m_app->pressKey(Qt::Key_A, Qt::ControlModifier);
        m_app->pressKey(Qt::Key_Backspace);
        // Unlike the port, an emptied group is a value: it is stored as an empty string and the
        // key stays present.
        QCOMPARE(settings().multicastGroup, QString());
        QCOMPARE(reopenedStore()->getString(QStringLiteral("cv_multicast_group")), std::optional(QString()));
        QVERIFY(m_app->waitForItem(QStringLiteral("networkGroupHint")));
        m_app->container().read(settingsProvider).setMulticastGroup(QStringLiteral("224.0.0.167"));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("networkGroupHint")); }));
    }

    // The server buttons: start, restart with changed settings, stop.
    void serverButtonsFollowAndApplyTheSettings()
    {
        // The test begins with the stopped state of the page, but an earlier test may have left
        // the server running.
        test::await(server().stopServer());
        const int port = freePort();
        auto &settingsNotifier = m_app->container().read(settingsProvider);
        // Port and encryption are set before the start, so the running server matches the settings
        // and no restart hint is due until one of them changes.
        settingsNotifier.setPort(port);
        settingsNotifier.setHttps(true);
        push(QStringLiteral("NetworkSettingsPage"));

        // Stopped: the offline label, start and a disabled stop, no restart hint.
        QVERIFY(m_app->waitUntil([&] { return labelText("networkServerLabel").endsWith(QStringLiteral(" (离线)")); }));
        QVERIFY(m_app->item(QStringLiteral("networkStart")));
        QVERIFY(!m_app->item(QStringLiteral("networkRestart")));
        QVERIFY(!m_app->item(QStringLiteral("networkStop"))->isEnabled());

        QVERIFY(m_app->click(QStringLiteral("networkStart")));
        QVERIFY(m_app->waitUntil([&] { return running(); }));
        QCOMPARE(server().state()->port, port);
        QVERIFY(server().state()->https);
        QVERIFY(m_app->waitForItem(QStringLiteral("networkRestart")));
        QVERIFY(m_app->item(QStringLiteral("networkStop"))->isEnabled());
        QVERIFY(!m_app->item(QStringLiteral("networkRestartHint")));

        // Encryption off: the notice, and the hint until the server restarts.
        QVERIFY(m_app->click(QStringLiteral("networkHttpsSwitch")));
        closeEncryptionNotice();
        QVERIFY(m_app->waitForItem(QStringLiteral("networkRestartHint")));
        // The hint compares the settings with the running server rather than noting that something
        // was touched: switching encryption on again makes the two equal, and the hint goes
        // without a restart. Switching on brings up no notice either, hence the check of the
        // current page.
        QVERIFY(m_app->click(QStringLiteral("networkHttpsSwitch")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("networkRestartHint")); }));
        QCOMPARE(navigator().currentName(), QStringLiteral("NetworkSettingsPage"));
        QVERIFY(m_app->click(QStringLiteral("networkHttpsSwitch")));
        closeEncryptionNotice();

        // Restart applies the new scheme.
        QVERIFY(m_app->click(QStringLiteral("networkRestart")));
        // running() comes first because the server state may be empty in the middle of a restart,
        // and reading the scheme from an empty optional is undefined.
        QVERIFY(m_app->waitUntil([&] { return running() && !server().state()->https; }));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("networkRestartHint")); }));

        // A port outside the range: the server takes 53317, and so do the field and the store.
        settingsNotifier.setPort(70000);
        QVERIFY(m_app->click(QStringLiteral("networkRestart")));
        QVERIFY(m_app->waitUntil([&] { return running() && server().state()->port == 53317; }));
        QVERIFY(m_app->waitUntil([&] { return settings().port == 53317; }));
        QCOMPARE(m_app->item(QStringLiteral("networkPortField"))->property("text").toString(), QStringLiteral("53317"));
        QCOMPARE(reopenedStore()->getInt(QStringLiteral("cv_port")), std::optional<qint64>(53317));

        QVERIFY(m_app->click(QStringLiteral("networkStop")));
        QVERIFY(m_app->waitUntil([&] { return !running(); }));
        QVERIFY(m_app->waitForItem(QStringLiteral("networkStart")));
    }

    void restartOnATakenPortShowsTheError()
    {
        QTcpServer taken;
        // Port 0 lets the system choose a free port. The socket lives until the end of the test,
        // so the port stays taken throughout the restart.
        QVERIFY(taken.listen(QHostAddress::Any, 0));
        // Started while the settings still hold a usable port; the taken one is set afterwards.
        // The restart therefore has to give up a working server before it fails, and at the end
        // none is running.
        test::await(server().startServerFromSettings());
        QVERIFY(running());
        m_app->container().read(settingsProvider).setPort(taken.serverPort());
        push(QStringLiteral("NetworkSettingsPage"));
        QVERIFY(m_app->click(QStringLiteral("networkRestart")));
        QQuickItem *snackBar = m_app->waitForItem(QStringLiteral("snackBarText"));
        QVERIFY(snackBar);
        // Said in Chinese, in a snack bar as wide as its text in both themes.
        QCOMPARE(snackBar->property("text").toString(),
                 QStringLiteral("无法在端口 %1 上启动服务器：端口已被其他程序占用。").arg(taken.serverPort()));
        for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
            m_app->container().read(settingsProvider).setTheme(mode);
            QTest::qWait(300);
            const QString problem = test::snackBarProblem(*m_app);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
        m_app->container().read(settingsProvider).setTheme(ThemeMode::light);
        QVERIFY(!running());
        QVERIFY(m_app->waitForItem(QStringLiteral("networkStart")));
        // The taken port must not stay in the settings, or later tests would start from it.
        m_app->container().read(settingsProvider).setPort(53317);
    }

    void aliasPageRenamesTheDevice()
    {
        m_app->container().read(settingsProvider).setPort(freePort());
        test::await(server().startServerFromSettings());
        const QString alias = settings().alias;
        // Kept to tell a restart from no restart: the same HTTP server means that it was left
        // alone, a different one that it was replaced.
        const auto httpServer = server().state()->httpServer;
        QStringList toasts; // every toast shown from here on
        QString shown = toast();
        // The context object for the connection. It is declared after the two strings the lambda
        // refers to, so it is destroyed before them and takes the connection with it.
        QObject listening;
        QObject::connect(&overlay(), &NotifierBase::stateChanged, &listening, [&] {
            // States that leave the toast unchanged are passed over. A cleared toast updates shown
            // but is not recorded, so the same message shown again after a clear counts twice.
            if (toast() != shown && !(shown = toast()).isEmpty())
                toasts << shown;
        });

        // The same alias with blanks around it: back home, nothing else.
        push(QStringLiteral("ChangeNamePage"), {{QStringLiteral("alias"), alias}});
        QCOMPARE(m_app->item(QStringLiteral("changeNameField"))->property("text").toString(), alias);
        QVERIFY(m_app->click(QStringLiteral("changeNameField")));
        // A click may put the cursor anywhere in the text; End makes sure that the blanks follow
        // the alias.
        m_app->pressKey(Qt::Key_End);
        m_app->typeText(QStringLiteral("  "));
        QVERIFY(m_app->click(QStringLiteral("changeNameSave")));
        QVERIFY(m_app->waitUntil([&] { return navigator().currentName().isEmpty(); }));
        QCOMPARE(server().state()->httpServer, httpServer);
        QVERIFY(toast().isEmpty());

        // A new alias: the server restarts under it and it is stored.
        push(QStringLiteral("ChangeNamePage"), {{QStringLiteral("alias"), alias}});
        QVERIFY(m_app->click(QStringLiteral("changeNameField")));
        m_app->pressKey(Qt::Key_A, Qt::ControlModifier);
        // Typed with blanks at both ends and expected without them in the settings, the server and
        // the store, so trimming comes before saving.
        m_app->typeText(QStringLiteral(" Study Desk "));
        QVERIFY(m_app->click(QStringLiteral("changeNameSave")));
        QVERIFY(m_app->waitUntil([&] { return toast() == QStringLiteral("保存成功！"); }));
        // Compares the whole list, not just the latest toast, so a message from the first save
        // would show up here.
        QCOMPARE(toasts, QStringList{QStringLiteral("保存成功！")}); // the first save restarted nothing
        QCOMPARE(settings().alias, QStringLiteral("Study Desk"));
        QCOMPARE(server().state()->alias, QStringLiteral("Study Desk"));
        QVERIFY(server().state()->httpServer != httpServer);
        QCOMPARE(reopenedStore()->getString(QStringLiteral("cv_alias")), std::optional(QStringLiteral("Study Desk")));
        // The page left the stack before the restart; its pop transition may
        // still be running when the toast appears.
        QVERIFY(!navigator().contains(QStringLiteral("ChangeNamePage")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("changeNamePage")); }));
    }

    void aliasPageFailedRestartKeepsTheAlias()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::Any, 0));
        // The server from the test before is still up on another port. Saving a new alias restarts
        // it, and with this port the restart fails.
        m_app->container().read(settingsProvider).setPort(taken.serverPort());
        const QString alias = settings().alias;
        push(QStringLiteral("ChangeNamePage"), {{QStringLiteral("alias"), alias}});
        QVERIFY(m_app->click(QStringLiteral("changeNameField")));
        m_app->pressKey(Qt::Key_A, Qt::ControlModifier);
        m_app->typeText(QStringLiteral("Never Stored"));
        QVERIFY(m_app->click(QStringLiteral("changeNameSave")));
        // Any message ends the wait, and the next check rules out the one for success. The alias
        // must then be the old one although the server is down, so the name is not kept unless the
        // restart succeeds.
        QVERIFY(m_app->waitUntil([&] { return !toast().isEmpty(); }));
        QVERIFY(toast() != QStringLiteral("保存成功！"));
        QCOMPARE(settings().alias, alias);
        QVERIFY(!running());
        m_app->container().read(settingsProvider).setPort(53317);
    }

    void languagePageSwitchesTheInterface()
    {
        auto &locales = LocaleSettings::instance();
        // Replaces the system's language with French for this test, so the result does not depend
        // on the machine and the step that follows the system has no matching translation. The
        // empty source at the end takes the replacement away.
        locales.setSystemLocaleSource([] { return QLocale(QStringLiteral("fr_FR")); });
        push(QStringLiteral("ThemeSettingsPage"));
        QCOMPARE(labelText("themeLanguageText"), QStringLiteral("跟随系统"));
        QVERIFY(m_app->click(QStringLiteral("themeLanguage")));
        QVERIFY(m_app->waitForItem(QStringLiteral("languagePage")));
        settle();
        QVERIFY(m_app->item(QStringLiteral("languageRow_systemCheck")));

        QVERIFY(m_app->click(QStringLiteral("languageRow_zhTw")));
        QVERIFY(m_app->waitUntil([&] { return locales.currentLocale() == AppLocale::zhTw; }));
        QCOMPARE(reopenedStore()->getString(QStringLiteral("cv_locale")), std::optional(QStringLiteral("zh-TW")));
        // The title tells the two scripts apart: 語言 is the traditional form and 语言 the simplified
        // one, so the interface itself must have changed, not just the stored value.
        QVERIFY(m_app->waitUntil([&] { return labelText("languageBarTitle") == QStringLiteral("語言"); }));
        QCOMPARE(labelText("languageRow_systemName"), QStringLiteral("系統"));
        // The row for en bears the name of Simplified Chinese, in line with the end of this test,
        // where en brings back the simplified title.
        QCOMPARE(labelText("languageRow_enName"), QStringLiteral("简体中文"));
        QCOMPARE(labelText("languageRow_zhTwName"), QString::fromUtf8("繁體中文\u2004–\u2004台灣"));
        QCOMPARE(labelText("languageRow_zhHkName"), QString::fromUtf8("繁體中文\u2004–\u2004香港"));
        QVERIFY(m_app->item(QStringLiteral("languageRow_zhTwCheck")));
        QVERIFY(!m_app->item(QStringLiteral("languageRow_systemCheck")));

        // A store that cannot be written: the language stays.
        {
            BrokenSettingsFile broken;
            QVERIFY(m_app->click(QStringLiteral("languageRow_zhHk")));
            // A failed switch changes nothing that could be waited for, so the test gives it a
            // moment and then checks that the old language and its mark are still there.
            QTest::qWait(100);
            QCOMPARE(locales.currentLocale(), AppLocale::zhTw);
            QVERIFY(m_app->item(QStringLiteral("languageRow_zhTwCheck")));
        }

        // Back on the theme page the button names the language in its own words.
        navigator().pop();
        settle();
        QCOMPARE(labelText("themeLanguageText"), QString::fromUtf8("繁體中文\u2004–\u2004台灣"));

        // Following a system whose language is none of ours gives the base locale.
        QVERIFY(m_app->click(QStringLiteral("themeLanguage")));
        QVERIFY(m_app->waitForItem(QStringLiteral("languagePage")));
        settle();
        QVERIFY(m_app->click(QStringLiteral("languageRow_system")));
        QVERIFY(m_app->waitUntil([&] { return locales.currentLocale() == AppLocale::en; }));
        QVERIFY(locales.followsSystem());
        // Following the system is stored as the absence of the key; the base locale that results
        // from it is not written down.
        QVERIFY(!reopenedStore()->contains(QStringLiteral("cv_locale")));
        QVERIFY(m_app->waitUntil([&] { return labelText("languageBarTitle") == QStringLiteral("语言"); }));
        locales.setSystemLocaleSource({});
    }

    // Every labelled row of these pages has its label and its control on one
    // line: their vertical centres meet, whatever the control's height.
    void labelsSitBesideTheirControls_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("settings tab") << "SettingsTab";
        QTest::newRow("network") << "NetworkSettingsPage";
        QTest::newRow("storage form") << "StorageAccessSettingsPage";
    }
    void labelsSitBesideTheirControls()
    {
        QFETCH(QString, page);
        push(page);
        QTest::qWait(200);
        int rows = 0;
        for (QQuickItem *item : m_app->shownItems()) {
            // Items without this property give a null pointer and are skipped, as are entries
            // whose box is empty. What remains are the labelled rows.
            const auto *box = item->property("controlBox").value<QQuickItem *>();
            if (!box || box->childItems().isEmpty() || item->childItems().isEmpty())
                continue;
            // Relies on the order of children: the label is the first child of the row, and the
            // control the first child of its box.
            QQuickItem *label = item->childItems().first();
            QQuickItem *control = box->childItems().first();
            // Where the label's text is drawn inside its box.
            const qreal top = label->property("topPadding").toReal();
            // The height left for the text once the padding is taken off. With a height of 50, a
            // top padding of 4, none below and text 20 high, inner is 46; centred text starts at 4
            // + 13 = 17, so its centre is at 27. Bottom alignment would start it at 30, top
            // alignment at 4.
            const qreal inner = label->height() - top - label->property("bottomPadding").toReal();
            const qreal text = label->property("contentHeight").toReal();
            const int align = label->property("verticalAlignment").toInt();
            const qreal offset = top +
                (align == Qt::AlignVCenter      ? (inner - text) / 2
                     : align == Qt::AlignBottom ? inner - text
                                                : 0);
            // Label and control have different parents, so both centres are converted to scene
            // coordinates before they are compared.
            const qreal labelCentre = label->mapToScene(QPointF(0, offset + text / 2)).y();
            const qreal controlCentre = control->mapToScene(QPointF(0, control->height() / 2)).y();
            // Allows 1.5 units for rounding: centres at 100 and 101.5 pass, 100 and 102 do not.
            QVERIFY2(qAbs(labelCentre - controlCentre) <= 1.5,
                     qPrintable(QStringLiteral("%1: label at %2, control at %3")
                                    .arg(item->property("label").toString())
                                    .arg(labelCentre)
                                    .arg(controlCentre)));
            ++rows;
        }
        // A page on which no row was recognised would otherwise pass without a single comparison.
        QVERIFY(rows > 0);
    }

    // Set KVR_SCREENSHOT_DIR to look at the settings tab and the network
    // page in both themes.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("KVR_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("KVR_SCREENSHOT_DIR not set");
        QDir().mkpath(dir);
        // Within this test the name hides the settings() helper and stands for the notifier, whose
        // setters are needed here.
        auto &settings = m_app->container().read(settingsProvider);
        for (const auto &[theme, name] : {std::pair{ThemeMode::light, "light"}, std::pair{ThemeMode::dark, "dark"}}) {
            settings.setTheme(theme);
            // Both pages are pushed anew for each theme. The files come out as
            // settings-tab-light.png, network-settings-light.png and the same two for dark.
            navigator().popToRoot();
            settle();
            push(QStringLiteral("SettingsTab"));
            QTest::qWait(400);
            QVERIFY(m_app->window()->grabWindow().save(dir + QStringLiteral("/settings-tab-") + QLatin1String(name) +
                                                       ".png"));
            push(QStringLiteral("NetworkSettingsPage"));
            QTest::qWait(400);
            QVERIFY(m_app->window()->grabWindow().save(dir + QStringLiteral("/network-settings-") +
                                                       QLatin1String(name) + ".png"));
        }
        settings.setTheme(ThemeMode::light);
    }

private:
    Navigator &navigator() { return m_app->container().read(navigatorProvider); }
    OverlayNotifier &overlay() { return m_app->container().read(overlayProvider); }
    ServerNotifier &server() { return m_app->container().read(serverProvider); }
    // A reference to the notifier's state, not a snapshot. A test that compares old with new
    // copies the field before it acts.
    const SettingsState &settings() { return m_app->container().read(settingsProvider).state(); }
    // Lets the table of switches look a setting up by name. A misspelt field would read as false
    // here, not as an error.
    QVariantMap settingsMap() { return toJson(settings()).toVariantMap(); }
    // The notice is a page on the navigator, so it stays in front of the network page until
    // closed. A failed check in a helper like this one marks the test as failed but returns from
    // the helper alone; the calling test carries on.
    void closeEncryptionNotice()
    {
        QVERIFY(
            m_app->waitUntil([&] { return navigator().currentName() == QStringLiteral("EncryptionDisabledNotice"); }));
        QVERIFY(m_app->showsText(QStringLiteral("加密已关闭")));
        QVERIFY(m_app->click(QStringLiteral("encryptionDisabledNoticeClose")));
        QVERIFY(
            m_app->waitUntil([&] { return navigator().currentName() != QStringLiteral("EncryptionDisabledNotice"); }));
    }
    // The state is an optional that is empty while no server runs, so this has to hold before
    // anything reads through server().state()->.
    bool running() { return server().state().has_value(); }
    QString toast() { return overlay().state().toast; }
    // A label that does not exist gives an empty string, so the function can be polled while a
    // page is still being built.
    QString labelText(const char *name)
    {
        QObject *label = m_app->find(QLatin1String(name));
        return label ? label->property("text").toString() : QString();
    }
    // Asks the engine that runs the pages for its own Theme instance, so the property read here is
    // the one they are drawn with.
    QObject *themeSingleton()
    {
        return m_app->engine().singletonInstance<QObject *>(qmlTypeId("Qinghedu", 1, 0, "Theme"));
    }
    // A free port below the system's range of ephemeral ports: the client
    // connections of tests running beside this one take theirs from that
    // range, and one of them could hold the port by the time it is bound.
    static int freePort()
    {
        for (;;) {
            // bounded(10000) yields 0 to 9999, so the ports run from 20000 to 29999; a draw of
            // 4321 gives 24321. A taken port makes listen() fail and the loop draws again. The
            // probe closes when it goes out of scope, so the port is free for the caller but not
            // reserved.
            const auto port = quint16(20000 + QRandomGenerator::global()->bounded(10000));
            QTcpServer probe;
            if (probe.listen(QHostAddress::Any, port))
                return port;
        }
    }
    // Clicks during a page transition could meet the old page or a moving one, so this waits until
    // the page stack is no longer busy. The stack has to exist already, since the result of find()
    // is used unchecked.
    void settle()
    {
        QVERIFY(m_app->waitUntil([&] { return !m_app->find(QStringLiteral("pageStack"))->property("busy").toBool(); }));
    }
    // Waits for the transition as well, so a test can look up and click the page's controls on the
    // next line. Tests that need the page's number call pushPage themselves.
    void push(const QString &page, const QVariantMap &args = {})
    {
        navigator().pushPage(page, args);
        settle();
    }

    // Owned here and released by hand in cleanupTestCase, so the application ends at a known point
    // after the server has stopped.
    std::unique_ptr<test::QmlApp> m_app;
};

// Supplies main() with a QApplication-type object and runs the slots above. The class with
// Q_OBJECT lives in a .cpp file, so the moc code for it has to be included after the class, as the
// next line does.
QTEST_MAIN(SettingsScreensTest)
#include "tst_settings_screens.moc"
