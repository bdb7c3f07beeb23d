// The desktop selection and the home tab: each operation's whole new state,
// the QML forms, and the printed form.

#include "core/settings/persistence_service.h"
#include "core/state/container.h"
#include "home/desktop/home_tab_notifier.h"
#include "home/desktop/pc_ui_state_notifier.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

using namespace kvr;

namespace {

// Checks the home screen's selection without a window: what pcUIStateProvider holds after each
// operation, and how it stays in step with homeTabProvider. Each test calls container() first,
// which builds a new container over newly initialised settings, then reads notifiers from it,
// calls their setters and looks at the resulting state. States are mostly compared as display
// strings, so a single check covers the device, the drive, the file helper flag and the tab
// together. peer() and drive() supply the sample values.
Device peer(const QString &alias)
{
    Device d;
    // The ids are built from the alias, so "Mango" gives Mango-did and Mango-fp. Two calls with
    // one alias give equal fields, which lets a test rebuild the expected device instead of
    // keeping the one it passed in.
    d.did = alias + QStringLiteral("-did");
    d.ip = QStringLiteral("192.168.1.20");
    d.version = QStringLiteral("2.0");
    d.port = 53317;
    d.fingerprint = alias + QStringLiteral("-fp");
    d.alias = alias;
    return d;
}

UserPanInfo drive(qint64 id)
{
    UserPanInfo info;
    info.id = id;
    // The id is repeated in the uuid: drive(3) has id 3 and uuid-3, so two drives with different
    // ids differ in both.
    info.uuid = QStringLiteral("uuid-%1").arg(id);
    info.account = QStringLiteral("user");
    info.panInfo = PanInfo{7, QStringLiteral("坚果云"), QStringLiteral("https://logo"), std::nullopt};
    return info;
}

} // namespace

class PCUIStateTest : public QObject {
    Q_OBJECT

    // A selected device follows the nearby list, which reads the settings.
    test::IsolatedHome m_home;
    // Declared after m_home, so it is destroyed first and the container never outlives the home it
    // was set up in.
    std::unique_ptr<Container> m_container;
    // Replaces the container of the test before, so a reference read from the earlier one must not
    // be used after this call. The new persistence service is made first and handed in through the
    // override. The old container is still alive meanwhile, as the assignment drops it only once
    // the new one is built.
    Container &container()
    {
        PersistenceService::resetForTests();
        m_container = std::make_unique<Container>(
            std::vector<Container::Override>{overrideWith(persistenceProvider, PersistenceService::initialize())});
        return *m_container;
    }

private slots:
    void firstStateOpensTheAllDevicesConversation()
    {
        Container &c = container();
        const PCUIState &s = c.read(pcUIStateProvider).state();
        QCOMPARE(toDisplayString(s),
                 toDisplayString((PCUIState{std::nullopt, std::nullopt, true, HomeTab::connections})));
        QCOMPARE(toString(s),
                 QStringLiteral("PCUIState(currentChatDevice: null, userPanInfo: null, "
                                "isFileHelperSelected: true, currentTab: HomeTab.connections)"));
    }

    // Each selection clears the other two and keeps the tab; the tab keeps the selection.
    void operationsReplaceTheWholeSelection()
    {
        Container &c = container();
        auto &n = c.read(pcUIStateProvider);
        // A tab other than the starting one, connections, is set first; otherwise a selection that
        // reset the tab would look the same as one that kept it.
        n.setCurrentTab(HomeTab::clipboard);
        n.setCurrentUserPan(drive(1));
        QCOMPARE(toDisplayString(n.state()),
                 toDisplayString((PCUIState{std::nullopt, drive(1), false, HomeTab::clipboard})));

        n.setCurrentChatDevice(peer(QStringLiteral("Mango")));
        QCOMPARE(toDisplayString(n.state()),
                 toDisplayString((PCUIState{peer(QStringLiteral("Mango")), std::nullopt, false, HomeTab::clipboard})));

        n.setCurrentTab(HomeTab::fileManager);
        QCOMPARE(
            toDisplayString(n.state()),
            toDisplayString((PCUIState{peer(QStringLiteral("Mango")), std::nullopt, false, HomeTab::fileManager})));

        n.selectFileHelper();
        QCOMPARE(toDisplayString(n.state()),
                 toDisplayString((PCUIState{std::nullopt, std::nullopt, true, HomeTab::fileManager})));

        // No drive: the empty selection.
        n.setCurrentUserPan(std::nullopt);
        // This differs from selectFileHelper() only in the flag: with no device, no drive and the
        // flag false, none of the three is selected.
        QCOMPARE(toDisplayString(n.state()),
                 toDisplayString((PCUIState{std::nullopt, std::nullopt, false, HomeTab::fileManager})));
    }

    // QML gives the drive as it holds it (a driveRecord), the empty record
    // for none, or leaves it out to keep the current drive.
    void qmlFormsKeepOrClearTheDrive()
    {
        Container &c = container();
        auto &n = c.read(pcUIStateProvider);
        n.setCurrentChatDevice(peer(QStringLiteral("Kiwi")));
        // The device chosen just before makes this a real replacement: the drive is read back both
        // as an optional and in the plain form that QML gets.
        n.setCurrentUserPan(drive(2));
        QCOMPARE(toDisplayString(n.state().userPanInfo), toDisplayString(std::optional<UserPanInfo>(drive(2))));
        QCOMPARE(toDisplayString(n.state().userPanInfoValue()), toDisplayString(drive(2)));
        n.selectFileHelper();
        // Left out: the current drive stays and the file helper is cleared.
        n.setCurrentUserPan();
        // selectFileHelper() had already cleared drive 2, so the drive that is kept here is none.
        // What changes is the flag, from true to false.
        QCOMPARE(toDisplayString(n.state()),
                 toDisplayString((PCUIState{std::nullopt, std::nullopt, false, HomeTab::connections})));
        n.setCurrentUserPan(drive(3));
        // Choosing Fig drops drive 3, so the call without an argument finds no drive to keep, yet
        // it still clears Fig. The result is the empty selection, not a return to drive 3.
        n.setCurrentChatDevice(peer(QStringLiteral("Fig")));
        n.setCurrentUserPan();
        QCOMPARE(toDisplayString(n.state()),
                 toDisplayString((PCUIState{std::nullopt, std::nullopt, false, HomeTab::connections})));
        n.setCurrentUserPan(drive(3));
        // Here a drive is selected at the time of the call, so keeping the current one is visible:
        // drive 3 is still there.
        n.setCurrentUserPan();
        QCOMPARE(toDisplayString(n.state().userPanInfo), toDisplayString(std::optional<UserPanInfo>(drive(3))));
        // The empty record: no drive, which QML reads as the empty record.
        n.setCurrentUserPan(UserPanInfo{});
        QCOMPARE(toDisplayString(n.state().userPanInfo), QStringLiteral("null"));
        QVERIFY(n.state().userPanInfoValue().isEmpty());

        n.setCurrentTab(QStringLiteral("clipboard"));
        QCOMPARE(toDisplayString(n.state().currentTab), toDisplayString(HomeTab::clipboard));
        // An unknown name leaves the tab alone. As the tab is clipboard by now, falling back to
        // connections would fail the check.
        n.setCurrentTab(QStringLiteral("nonsense"));
        QCOMPARE(toDisplayString(n.state().currentTab), toDisplayString(HomeTab::clipboard));
    }

    void selectionPrintsEveryField()
    {
        Container &c = container();
        auto &n = c.read(pcUIStateProvider);
        n.setCurrentUserPan(drive(4));
        const QString text = toString(n.state());
        // Only the two ends of the text are fixed, so the drive's fields after its id can change
        // without breaking this test; the whole text is printed on failure.
        QVERIFY2(text.startsWith(QStringLiteral("PCUIState(currentChatDevice: null, userPanInfo: UserPanInfo(id: 4, ")),
                 qPrintable(text));
        QVERIFY(text.endsWith(QStringLiteral(", isFileHelperSelected: false, currentTab: HomeTab.connections)")));
    }

    // The tab has one owner: the selection shows homeTabProvider's tab
    // whoever sets it, and setting it through the selection sets the owner.
    void selectionShowsTheOneCurrentTab()
    {
        Container &c = container();
        auto &tab = c.read(homeTabProvider);
        // The tab moves before this test first reads the selection, so the selection has to pick
        // up the owner's present value when it is read, not only later changes.
        tab.dispatch(SetHomeTabAction{HomeTab::clipboard});
        auto &n = c.read(pcUIStateProvider);
        QCOMPARE(toDisplayString(n.state().currentTab), toDisplayString(HomeTab::clipboard));
        n.setCurrentChatDevice(peer(QStringLiteral("Pear")));
        // The spy starts after Pear is selected, so that change is not counted and the one signal
        // expected below belongs to the tab alone.
        QSignalSpy changed(&n, &NotifierBase::stateChanged);
        tab.dispatch(SetHomeTabAction{HomeTab::mine});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(toDisplayString(n.state()),
                 toDisplayString((PCUIState{peer(QStringLiteral("Pear")), std::nullopt, false, HomeTab::mine})));
        // The opposite direction: the selection's setter must reach homeTabProvider, and both must
        // then show the same tab.
        n.setCurrentTab(HomeTab::fileManager);
        QCOMPARE(toDisplayString(tab.state()), toDisplayString(HomeTab::fileManager));
        QCOMPARE(toDisplayString(n.state().currentTab), toDisplayString(HomeTab::fileManager));
    }

    void homeTabTellsWatchersOnlyOfANewValue()
    {
        Container &c = container();
        auto &tab = c.read(homeTabProvider);
        QCOMPARE(toDisplayString(tab.state()), toDisplayString(HomeTab::connections));
        QSignalSpy changed(&tab, &NotifierBase::stateChanged);
        // Dispatching the tab that is already current gives no signal; the move to mine then gives
        // exactly one.
        tab.dispatch(SetHomeTabAction{HomeTab::connections});
        QCOMPARE(changed.count(), 0);
        tab.dispatch(SetHomeTabAction{HomeTab::mine});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(toDisplayString(tab.state()), toDisplayString(HomeTab::mine));
        QCOMPARE(toDisplayString(HomeTab::fileManager), QStringLiteral("HomeTab.fileManager"));
        // An index outside the tabs is refused with an exception rather than mapped to some tab.
        QVERIFY_THROWS_EXCEPTION(StateError, homeTabAt(4));
    }
};

// Runs on a core application only, so the tests here must not create windows or QML items.
QTEST_GUILESS_MAIN(PCUIStateTest)
#include "tst_pc_ui_state.moc"
