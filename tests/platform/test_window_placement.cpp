/*
 * Checks how the window's size and position are restored, when they are stored, and what closing
 * the window does. WindowDimensionsController gets the screens from a function, so its tests can
 * invent displays, while WindowWatcher is tried on shown windows that are moved, minimised and
 * closed. Both work on the persistence service, which init makes anew in an isolated home for each
 * test and from which stored values are read back. Window changes arrive as events, so most
 * effects of the watcher are polled for; the close event is sent directly and needs no waiting.
 */
#include "core/identity/device_info.h"
#include "core/settings/persistence_service.h"
#include "core/settings/settings_notifier.h"
#include "core/shell/window_dimensions_controller.h"
#include "core/shell/window_visibility.h"
#include "core/shell/window_watcher.h"
#include "core/shell/platform_flags.h"
#include "support/test_env.h"

#include <QCloseEvent>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest>

using namespace kvr;

// Lets the optional position pass through the test table, whose columns need a type known to the
// meta-type system. The macro belongs outside any namespace.
Q_DECLARE_METATYPE(std::optional<QPointF>)

namespace {
DeviceInfoResult rawInfo()
{
    return {QStringLiteral("sp_0123456789abcdef0123456789abcdef"), DeviceType::desktop, QStringLiteral("Linux"),
            QStringLiteral("my-pc")};
}

ScreenLayout layout(QList<QSizeF> displays, double usableWidth)
{
    // Takes 40 off the first display's height, as a panel would: 1080 leaves 1040. Without
    // displays value(0) gives an invalid size of -1 by -1, so the area gets a negative height and
    // no element is accessed out of range.
    return {displays, QRectF(0, 0, usableWidth, displays.value(0).height() - 40)};
}
} // namespace

// Restoring and storing the window's placement, and what closing it does.
class TestWindowPlacement : public QObject {
    Q_OBJECT
    std::unique_ptr<test::IsolatedHome> m_home;
    std::shared_ptr<PersistenceService> m_service;

private slots:
    void init()
    {
        // A service left from an earlier test goes first, and the new one is made only once the
        // home is isolated, so each test starts with nothing stored.
        PersistenceService::resetForTests();
        m_home = std::make_unique<test::IsolatedHome>();
        m_service = PersistenceService::initialize();
    }
    void cleanup()
    {
        // The window was a local of the test and no longer exists, so the static pointer must not
        // outlive it.
        WindowVisibility::setWindow(nullptr);
        WindowVisibility::setHasTray(false);
        // Both references to the service are let go before the home it was made in is removed.
        m_service.reset();
        PersistenceService::resetForTests();
        m_home.reset();
    }

    void inScreenBounds_data()
    {
        QTest::addColumn<QList<QSizeF>>("displays");
        QTest::addColumn<std::optional<QPointF>>("position");
        QTest::addColumn<bool>("inBounds");
        const QList<QSizeF> one{{1920, 1080}};
        // The displays stand side by side with their tops in line: the first spans x from 0 to
        // 1919, the second from 1920 to 3199.
        const QList<QSizeF> two{{1920, 1080}, {1280, 1440}};
        QTest::newRow("no position") << one << std::optional<QPointF>() << false;
        QTest::newRow("origin") << one << std::optional<QPointF>(QPointF(0, 0)) << true;
        QTest::newRow("last pixel") << one << std::optional<QPointF>(QPointF(1919, 1079)) << true;
        // The right edge is outside: 1919 is the last column of a display 1920 wide.
        QTest::newRow("right of the only display") << one << std::optional<QPointF>(QPointF(1920, 10)) << false;
        QTest::newRow("left of the origin") << one << std::optional<QPointF>(QPointF(-50, 100)) << false;
        QTest::newRow("above the origin") << one << std::optional<QPointF>(QPointF(10, -1)) << false;
        // 2000 is 80 pixels into the second display, whose height of 1440 takes in 1300.
        QTest::newRow("on the second display") << two << std::optional<QPointF>(QPointF(2000, 1300)) << true;
        // The same height fails over the first display, which ends at 1080; a box drawn around
        // both displays would wrongly accept it.
        QTest::newRow("below the first display") << two << std::optional<QPointF>(QPointF(100, 1300)) << false;
        // 1920 + 1280 = 3200 is the first column past both displays.
        QTest::newRow("right of both") << two << std::optional<QPointF>(QPointF(3200, 0)) << false;
        QTest::newRow("no displays") << QList<QSizeF>() << std::optional<QPointF>(QPointF(0, 0)) << false;
    }
    void inScreenBounds()
    {
        QFETCH(QList<QSizeF>, displays);
        QFETCH(std::optional<QPointF>, position);
        QFETCH(bool, inBounds);
        WindowDimensionsController controller(m_service, [&] { return layout(displays, 1920); });
        QCOMPARE(controller.isInScreenBounds(position), inBounds);
    }

    void initialPlacement_data()
    {
        QTest::addColumn<double>("usableWidth");
        QTest::addColumn<bool>("savePlacement");
        QTest::addColumn<std::optional<QPointF>>("storedPosition");
        QTest::addColumn<QRect>("expected");
        // The usable area is 1920 (or 1024) wide and 1040 high; default sizes are centred in it.
        QTest::newRow("first start, wide display")
            << 1920.0 << true << std::optional<QPointF>() << QRect(510, 220, 900, 600);
        // The narrow display gets 400 by 500 at ((1024 - 400) / 2, (1040 - 500) / 2) = (312, 270).
        // The wide one above gets 900 by 600 at ((1920 - 900) / 2, (1040 - 600) / 2) = (510, 220).
        QTest::newRow("first start, narrow display")
            << 1024.0 << true << std::optional<QPointF>() << QRect(312, 270, 400, 500);
        QTest::newRow("stored placement")
            << 1920.0 << true << std::optional<QPointF>(QPointF(100, 80)) << QRect(100, 80, 1000, 700);
        // Size and position count only together: the stored 1000 by 700 is ignored along with the
        // bad position.
        QTest::newRow("stored position off screen drops the size")
            << 1920.0 << true << std::optional<QPointF>(QPointF(-50, 100)) << QRect(510, 220, 900, 600);
        QTest::newRow("placement not to be used")
            << 1920.0 << false << std::optional<QPointF>(QPointF(100, 80)) << QRect(510, 220, 900, 600);
    }
    void initialPlacement()
    {
        QFETCH(double, usableWidth);
        QFETCH(bool, savePlacement);
        QFETCH(std::optional<QPointF>, storedPosition);
        QFETCH(QRect, expected);
        m_service->setSaveWindowPlacement(savePlacement);
        // The size is stored for each row, so the first-start rows also show that a size without a
        // position is not used.
        m_service->setWindowWidth(1000);
        m_service->setWindowHeight(700);
        if (storedPosition) {
            m_service->setWindowOffsetX(storedPosition->x());
            m_service->setWindowOffsetY(storedPosition->y());
        }
        WindowDimensionsController controller(m_service, [&] { return layout({{usableWidth, 1080}}, usableWidth); });
        QQuickWindow window;
        controller.initDimensionsConfiguration(window);
        // The smallest size is the same on wide and narrow displays and does not depend on what
        // was stored.
        QCOMPARE(window.minimumSize(), QSize(400, 500));
        QCOMPARE(window.size(), expected.size());
        QCOMPARE(window.position(), expected.topLeft());
    }

    void storingNeedsAnInBoundsPosition()
    {
        WindowDimensionsController controller(m_service, [] { return layout({{1920, 1080}}, 1920); });
        controller.storeDimensions(QPointF(-10, 5), QSizeF(800, 600));
        // A position off the displays keeps storeDimensions from storing the size too, although
        // the size itself would do.
        QVERIFY(!m_service->getWindowLastDimensions().size && !m_service->getWindowLastDimensions().position);
        controller.storePosition(QPointF(5000, 5));
        QVERIFY(!m_service->getWindowLastDimensions().position);
        // storeSize takes no position and so has no bounds to check; it stores the size while no
        // position is known.
        controller.storeSize(QSizeF(640, 520));
        QCOMPARE(m_service->getWindowLastDimensions().size, QSizeF(640, 520));
        controller.storeDimensions(QPointF(30, 40), QSizeF(800, 600));
        QCOMPARE(m_service->getWindowLastDimensions().position, QPointF(30, 40));
        QCOMPARE(m_service->getWindowLastDimensions().size, QSizeF(800, 600));
    }

    // The watcher on an offscreen window: moves, resizes, minimising, closing.
    void watcherStoresMovesAndResizes()
    {
        Container container({overrideWith(persistenceProvider, m_service)});
        QQuickWindow window;
        window.setGeometry(50, 60, 500, 520);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Made once the window is up with its first geometry, so that the values expected below
        // come from the later resize and move.
        WindowWatcher watcher(container, window);
        window.resize(610, 530);
        window.setPosition(120, 90);
        // Both values differ from the starting geometry, so a watcher that stored only the first
        // placement would not pass.
        QTRY_COMPARE(m_service->getWindowLastDimensions().size, QSizeF(610, 530));
        QTRY_COMPARE(m_service->getWindowLastDimensions().position, QPointF(120, 90));
    }

    void watcherSleepsWhileMinimised()
    {
        Container container({overrideWith(persistenceProvider, m_service)});
        QQuickWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WindowWatcher watcher(container, window);
        auto &sleep = container.read(sleepProvider);
        window.setWindowStates(Qt::WindowMinimized);
        // The state change reaches the watcher through the event loop, so the sleep state may
        // follow a little later.
        QTRY_VERIFY(sleep.state());
        window.setWindowStates(Qt::WindowNoState);
        QTRY_VERIFY(!sleep.state());
    }

    void closing_data()
    {
        QTest::addColumn<bool>("minimizeToTray");
        QTest::addColumn<bool>("hasTray");
        QTest::addColumn<bool>("exits");
        // Only the setting together with a tray hides the window; if either is absent, closing
        // ends the program, as there would be no wish or no way to come back.
        QTest::newRow("to the tray") << true << true << false;
        QTest::newRow("minimise to tray off") << false << true << true;
        QTest::newRow("no tray to come back from") << true << false << true;
    }
    void closing()
    {
        QFETCH(bool, minimizeToTray);
        QFETCH(bool, hasTray);
        QFETCH(bool, exits);
        Container container(
            {overrideWith(persistenceProvider, m_service), overrideWith(deviceRawInfoProvider, rawInfo())});
        container.read(settingsProvider).setMinimizeToTray(minimizeToTray);
        WindowVisibility::setHasTray(hasTray);
        QQuickWindow window;
        window.setGeometry(70, 80, 640, 560);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WindowVisibility::setWindow(&window);
        WindowWatcher watcher(container, window);
        int exitCalls = 0;
        // The handler only counts, so the test process survives an exit and can look at the window
        // afterwards.
        watcher.setExitHandler([&] { ++exitCalls; });

        QCloseEvent close;
        // sendEvent delivers the event before it returns, so the results can be compared right
        // away.
        QCoreApplication::sendEvent(&window, &close);

        // Refused even when the program is to end: the exit goes through the handler and not
        // through Qt closing the window.
        QVERIFY(!close.isAccepted());
        // The placement is stored on closing in each row, whether the window is hidden or the
        // program ends.
        QCOMPARE(m_service->getWindowLastDimensions().position, QPointF(70, 80));
        QCOMPARE(m_service->getWindowLastDimensions().size, QSizeF(640, 560));
        QCOMPARE(exitCalls, exits ? 1 : 0);
        // In an exit row the window stays visible and awake, since the handler here ends nothing;
        // in the tray row it is hidden and asleep.
        QCOMPARE(window.isVisible(), exits);
        QCOMPARE(container.read(sleepProvider).state(), !exits);
    }
};

QTEST_MAIN(TestWindowPlacement)
#include "test_window_placement.moc"
