/*
 * Checks the tray from its menu to the bus: the texts of the entries, what a click does to the
 * window, the sleep state and the exit handler, and how the item shows itself to a tray host.
 * Clicks arrive both as direct calls on Tray and as D-Bus calls from a second connection. The
 * window, the tray flag and the locale are static state, so cleanup puts them back after each
 * test. Both ends of the bus live in this process, so calls to the item leave from another thread
 * while the main one handles events.
 */
#include "core/i18n/locale_settings.h"
#include "core/navigation/navigator.h"
#include "core/settings/persistence_service.h"
#include "core/shell/window_visibility.h"
#include "core/shell/platform_flags.h"
#include "core/shell/quit_guard.h"
#include "platform/linux/dbus_menu_types.h"
#include "platform/linux/status_notifier_item.h"
#include "platform/linux/tray.h"
#include "private_bus.h"
#include "support/test_env.h"
#include "support/wait.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QWindow>
#include <QtTest>

#include <future>

using namespace kvr;

namespace {
// The desktop's StatusNotifierWatcher on the private bus.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered MEMBER hostRegistered)
public:
    // Registered service names in order of arrival. The test reads and clears the list directly,
    // without going through the bus.
    QStringList items;
    // Seen on the bus as IsStatusNotifierHostRegistered; false means that a watcher runs but
    // nobody displays the icons.
    bool hostRegistered = true;
public slots:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString &service) { items << service; }
};

// The tray host's side: calls on the item run off the main thread, as in another process.
template <class F>
auto offMainThread(F f)
{
    auto future = std::async(std::launch::async, f);
    // A blocking call from the main thread would wait for an answer that only this thread's event
    // loop can give. So f waits on its own thread while events are handled here, with a look at
    // the result every 5 milliseconds. What f uses must therefore be fit for use off the main
    // thread.
    while (future.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return future.get();
}
} // namespace

// The tray: its menu, the StatusNotifierItem on the bus and the reactions.
class TestTray : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        // Runs after a failed test as well. The windows are locals of the test functions and gone
        // by now, so a pointer kept here would dangle.
        WindowVisibility::setWindow(nullptr);
        WindowVisibility::setHasTray(false);
        LocaleSettings::instance().setLocale(AppLocale::en);
    }

    void menuTextsOfTheLocaleAtCreation()
    {
        LocaleSettings::instance().setLocale(AppLocale::en);
        // The first text of each entry is the id that onMenuItemClicked takes, the second the
        // label shown.
        QCOMPARE(Tray::buildMenu(), (QList<TrayMenuItem>{{"open", "打开"}, {"close", "退出 青禾渡"}}));
        LocaleSettings::instance().setLocale(AppLocale::zhTw);
        Tray tray;
        // Without an item the menu is still built, but no tray is reported, as the last line of
        // this test checks.
        tray.init(nullptr);
        QCOMPARE(tray.menu(), (QList<TrayMenuItem>{{"open", "開啟"}, {"close", "離開 青禾渡"}}));
        // Switching the language later leaves the built menu as it is.
        LocaleSettings::instance().setLocale(AppLocale::en);
        QCOMPARE(tray.menu()[1].label, QStringLiteral("離開 青禾渡"));
        QVERIFY(!WindowVisibility::hasTray());
    }

    void menuReactions()
    {
        test::IsolatedHome home;
        PersistenceService::resetForTests();
        // Sleep starts out as true, so that opening the window has something to change.
        Container container({overrideWith(persistenceProvider, PersistenceService::initialize()),
                             overrideWithInitial(sleepProvider, true)});
        QWindow window;
        WindowVisibility::setWindow(&window);
        Tray tray;
        int exits = 0;
        tray.setExitHandler([&] { ++exits; });
        // An id that is not in the menu is ignored: the window stays hidden.
        tray.onMenuItemClicked(QStringLiteral("nothing"));
        QVERIFY(!window.isVisible());
        tray.onMenuItemClicked(QStringLiteral("open"));
        QVERIFY(window.isVisible());
        QVERIFY(!container.read(sleepProvider).state());
        hideToTray();
        QVERIFY(!window.isVisible() && container.read(sleepProvider).state());
        tray.onIconActivated();
        QVERIFY(window.isVisible() && !container.read(sleepProvider).state());
        QCOMPARE(exits, 0);
        tray.onMenuItemClicked(QStringLiteral("close"));
        QCOMPARE(exits, 1);

        // What ending now would cut short is asked first, in the window.
        container.read(quitGuardProvider).addReason([] { return QStringLiteral("还有 1 个网盘传输未完成"); });
        // Hidden again, so that the window being visible below can only come from the question.
        hideToTray();
        auto &navigator = container.read(navigatorProvider);
        int question = 0;
        // Serves as the connection's context. It is declared after question and so destroyed
        // before it, which ends the connection while the captured variable still exists.
        QObject watch;
        connect(&navigator, &Navigator::pushed, &watch, [&](int id) { question = id; });
        tray.onMenuItemClicked(QStringLiteral("close"));
        QCOMPARE(exits, 1);
        // The exit has to wait for an answer, and a question in a hidden window could not be seen,
        // so the window is brought back.
        QVERIFY(window.isVisible());
        QCOMPARE(navigator.currentName(), QStringLiteral("ConfirmDialog"));
        QCOMPARE(navigator.arguments(question).value(QStringLiteral("text")).toString(),
                 QStringLiteral("还有 1 个网盘传输未完成"));
        tray.onMenuItemClicked(QStringLiteral("close")); // asked once
        // A second click while the question is open does not stack another dialog on it.
        QCOMPARE(navigator.depth(), 1);
        navigator.closeDialog(question, false);
        // The answer may be handled in a posted call; letting those run first gives a wrong exit
        // the chance to show in the count.
        QVERIFY(test::waitForPostedCalls());
        QCOMPARE(exits, 1);
        // A refusal holds for that one question only, so this click asks anew. The pushed signal
        // puts the new dialog's id into question, which the next line then confirms.
        tray.onMenuItemClicked(QStringLiteral("close"));
        navigator.closeDialog(question, true);
        QVERIFY(test::waitUntil([&] { return exits == 2; }));
        PersistenceService::resetForTests();
    }

    void statusNotifierItemOnTheBus()
    {
        test::PrivateBus bus;
        if (!bus.available())
            KVR_SKIP_MISSING_TOOL("dbus-daemon is not available");
        QDBusConnection app = bus.connect(QStringLiteral("app"));
        QDBusConnection host = bus.connect(QStringLiteral("host"));
        LocaleSettings::instance().setLocale(AppLocale::en);
        // Done before the menu and icon structures are sent or read over the bus.
        registerDBusMenuTypes();

        // No tray host on the desktop: the program goes on without a tray.
        {
            Tray tray;
            // Nobody owns the watcher's name yet, so init reports failure and the flag stays
            // false.
            QVERIFY(!tray.init(std::make_unique<StatusNotifierItem>(tray, app)));
            QVERIFY(!WindowVisibility::hasTray());
        }

        FakeWatcher watcher;
        // ExportAllProperties is needed besides the slot, or the host flag could not be read.
        QVERIFY(host.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                    QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties));
        QVERIFY(host.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

        // A watcher without a tray host: the tray is given up again.
        watcher.hostRegistered = false;
        {
            Tray tray;
            // True only says that a watcher was found. The lack of a host is noticed later, in the
            // event loop, so hasTray can still turn false after a successful init.
            QVERIFY(tray.init(std::make_unique<StatusNotifierItem>(tray, app)));
            QTRY_COMPARE(watcher.items.size(), 1);
            QTRY_VERIFY(!WindowVisibility::hasTray());
        }
        // Drops the first tray's entry, as the list is compared below with exactly one name.
        watcher.items.clear();
        watcher.hostRegistered = true;

        QWindow window;
        WindowVisibility::setWindow(&window);
        Tray tray;
        int exits = 0;
        tray.setExitHandler([&] { ++exits; });
        auto item = std::make_unique<StatusNotifierItem>(tray, app);
        // Taken before the move, after which the tray owns the item; the pointer is of use only as
        // long as the tray keeps it.
        StatusNotifierItem *sni = item.get();
        QVERIFY(tray.init(std::move(item)));
        QVERIFY(WindowVisibility::hasTray());
        QTRY_COMPARE(watcher.items, QStringList{sni->serviceName()});
        // In the case before, the tray was given up after it had registered. The pause leaves time
        // for that, to show that a tray with a host stays.
        QTest::qWait(50);
        QVERIFY(WindowVisibility::hasTray());
        const QString service = sni->serviceName();

        // Reads one property as a tray host would. The inner lambda copies what it uses, so the
        // other thread does not touch the locals of this one.
        auto property = [&](const QString &path, const QString &iface, const QString &name) {
            return offMainThread([=] {
                QDBusMessage get = QDBusMessage::createMethodCall(
                    service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
                get << iface << name;
                const QDBusMessage reply = host.call(get, QDBus::Block, 3000);
                // value(0) copes with a reply that has no arguments and gives an invalid value, so
                // the comparison fails instead of the program crashing.
                return reply.arguments().value(0).value<QDBusVariant>().variant();
            });
        };
        QCOMPARE(property(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
                          QStringLiteral("Title"))
                     .toString(),
                 QStringLiteral("青禾渡"));
        QCOMPARE(property(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
                          QStringLiteral("Menu"))
                     .value<QDBusObjectPath>()
                     .path(),
                 QStringLiteral("/MenuBar"));
        // A list of structures arrives as a QDBusArgument, which has to be streamed into the
        // matching type before it can be used.
        const QDBusArgument icon = property(QStringLiteral("/StatusNotifierItem"),
                                            QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("IconPixmap"))
                                       .value<QDBusArgument>();
        SniPixmapList pixmaps;
        icon >> pixmaps;
        QVERIFY(!pixmaps.isEmpty());
        // Four bytes for each pixel: an icon of 22 by 22 would need 1936.
        QCOMPARE(pixmaps[0].bytes.size(), pixmaps[0].width * pixmaps[0].height * 4);

        // The host reads the menu.
        const DBusMenuLayout layout = offMainThread([=] {
            QDBusMessage call =
                QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"),
                                               QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
            // Parent 0 is the root of the menu, depth -1 asks for the levels below it without
            // limit, and the empty list asks for all properties.
            call << 0 << -1 << QStringList();
            const QDBusMessage reply = host.call(call, QDBus::Block, 3000);
            DBusMenuLayout result;
            // A good reply carries a revision and the layout. With another number of arguments the
            // result stays empty, and the check for two children fails.
            if (reply.arguments().size() == 2)
                reply.arguments()[1].value<QDBusArgument>() >> result;
            return result;
        });
        QCOMPARE(int(layout.children.size()), 2);
        QCOMPARE(layout.children[0].properties.value(QStringLiteral("label")).toString(), QStringLiteral("打开"));
        QCOMPARE(layout.children[1].properties.value(QStringLiteral("label")).toString(),
                 QStringLiteral("退出 青禾渡"));

        // Drops the reply; what the call did is read from the window and the exit counter.
        auto call = [&](const QString &path, const QString &iface, const QString &method, const QVariantList &args) {
            offMainThread([=] {
                QDBusMessage m = QDBusMessage::createMethodCall(service, path, iface, method);
                m.setArguments(args);
                host.call(m, QDBus::Block, 3000);
            });
        };
        // A left click on the icon shows the window.
        call(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
             QStringLiteral("Activate"), {0, 0});
        QTRY_VERIFY(window.isVisible());
        // The open entry shows it, the close entry ends the process.
        window.hide();
        // The event's data argument is a variant on the bus, so even unused data has to be wrapped
        // in one.
        const QVariant noData = QVariant::fromValue(QDBusVariant(QString()));
        // The arguments are the entry's id, the kind of event, its data and an unsigned time,
        // hence the u after the zero. Entry 1 is open and entry 2 is close.
        call(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
             {1, QStringLiteral("clicked"), noData, 0u});
        QTRY_VERIFY(window.isVisible());
        call(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
             {2, QStringLiteral("hovered"), noData, 0u});
        // Leaves time for an exit that pointing at the entry must not cause.
        QTest::qWait(20);
        QCOMPARE(exits, 0);
        call(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
             {2, QStringLiteral("clicked"), noData, 0u});
        QTRY_COMPARE(exits, 1);
    }
};

QTEST_MAIN(TestTray)
#include "test_tray.moc"
