// The connections tab in the real root view: nearby devices coming and going,
// a row's context menu, the rescan, connecting by address to a LAN server on
// this host and the device QR code.
//
// The test moves itself into a network namespace of its own before anything
// else runs, so it can give itself the address 192.168.1.23 (a veth pair)
// without touching the host's network.

#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/settings/settings_notifier.h"
#include "core/state/container.h"
#include "home/connections/connections_list_notifier.h"
#include "home/connections/device_qr_notifier.h"
#include "home/connections/qr_code_item.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "model/nearby/qr_scan_info.h"
#include "nearby/network/network_state_notifier.h"
#include "nearby/server/server_notifier.h"
#include "support/await_future.h"
#include "support/qml_app.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTest>

#include <sched.h>

#include <cstdlib>

using namespace kvr;

namespace {

// Set in main() and read in two places: run() refuses to work without it and initTestCase() skips.
// It is true only when both the namespace and its veth pair were set up, so a half-made setup
// counts as none.
bool g_privateNetwork = false;
// Shared by the LAN server started in initTestCase() and by the devices peer() builds. A device
// with this port on loopback therefore has something that answers, while a test that wants silence
// must change the port.
constexpr int kPort = 53317;

// Runs a shell command and blocks until it ends. Only exit code 0 counts as success; a shell that
// cannot start or that crashes gives a negative code and so also returns false.
bool run(const QString &command)
{
    // Only ever inside the test's own network namespace.
    if (!g_privateNetwork)
        return false;
    return QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), command}) == 0;
}

// Builds a device record as discovery would report it. Address and port point at this test's own
// server unless the caller changes them. Calling it again with the same arguments gives an equal
// record, which is how the tests name a device to remove. Leaving out did makes a device known by
// its fingerprint alone.
Device peer(const QString &alias, const QString &fingerprint, std::optional<QString> did = std::nullopt)
{
    Device d;
    d.did = did;
    d.ip = QStringLiteral("127.0.0.1");
    d.version = QStringLiteral("2.0");
    d.port = kPort;
    d.fingerprint = fingerprint;
    d.alias = alias;
    d.deviceModel = QStringLiteral("Linux");
    return d;
}

} // namespace

// Each slot drives the same running app: it changes the notifiers in the app's container directly,
// or clicks and types in the window, then waits until the view follows. Qt Test runs the slots in
// the order they are declared, and nothing resets the app in between, so a slot has to put back
// what later ones rely on: the device list, the server's port and encryption, the theme and the
// closed dialogs.
class ConnectionsTabTest : public QObject {
    Q_OBJECT

private slots:
    // Starts the app, waits for the tab, then for the veth address, and only then starts the
    // server. The address has to be known first because the later checks of the dialog's prefill
    // and of the QR payload compare against it.
    void initTestCase()
    {
        if (!g_privateNetwork)
            KVR_SKIP_MISSING_TOOL("needs its own network namespace (run as root)");
        // Set before the app is built, so that the network state is polled quickly from the start.
        // The waits for a new address here and in the QR test depend on this short interval.
        NetworkStateNotifier::setTickInterval(std::chrono::milliseconds(100));
        m_app = std::make_unique<test::QmlApp>();
        QVERIFY(m_app->window());
        QVERIFY(m_app->waitForItem(QStringLiteral("connectionsTab")));
        m_app->container().read(networkStateProvider);
        QVERIFY(m_app->waitUntil([&] {
            return m_app->container()
                .read(networkStateProvider)
                .state()
                .localIps.contains(QStringLiteral("192.168.1.23"));
        }));
        auto &server = m_app->container().read(serverProvider);
        // Plain, unencrypted server on the port peer() uses. The rescan and the manual connect
        // both need it to answer, and the QR test first expects exactly these settings in the
        // payload.
        QVERIFY(test::await(server.restartServer(QStringLiteral("本机"), false, kPort)).has_value());
    }
    // Destroys the window and container while the QGuiApplication in main() is still alive.
    // Resetting an empty pointer does nothing, so this also holds when initTestCase() skipped
    // before making the app.
    void cleanupTestCase() { m_app.reset(); }

    // Has to run first: it expects an empty list with no section title, and ends by removing both
    // of its devices so that the title goes away again.
    void signedOutListShowsNearbyDevicesAsTheyComeAndGo()
    {
        auto &nearby = m_app->container().read(nearbyDevicesProvider);
        QVERIFY(!m_app->showsText(QStringLiteral("我的设备")));
        QVERIFY(!m_app->item(QStringLiteral("sectionTitle_外部设备")));
        QVERIFY(m_app->showsText(QStringLiteral("请确保目标连接的是同一个 Wi‑Fi 网络。")));
        QCOMPARE(m_app->window()->title(),
                 QStringLiteral("青禾渡 - ") + m_app->container().read(deviceFullInfoProvider).state().alias);

        // One device with a did and one without go through the same steps, so both ways of
        // identifying a device are covered for adding, going offline, coming back and removal.
        test::await(
            nearby.registerDevice(peer(QStringLiteral("书房电脑"), QStringLiteral("FP-A"), QStringLiteral("did-a"))));
        test::await(nearby.registerDevice(peer(QStringLiteral("无did手机"), QStringLiteral("FP-B"))));
        QVERIFY(m_app->waitForItem(QStringLiteral("deviceRow_书房电脑")));
        QVERIFY(m_app->waitForItem(QStringLiteral("deviceRow_无did手机")));
        QVERIFY(m_app->showsText(QStringLiteral("外部设备")));
        QVERIFY(m_app->showsText(QStringLiteral("暂无消息")));
        QCOMPARE(rowState(QStringLiteral("书房电脑")), QStringLiteral("在线"));

        // A rescan forgets who is online: every row reads offline.
        nearby.clearFoundDevices();
        // The view follows the notifier with a delay, so the first row is waited for. The second
        // can then be compared directly, since one clearing changes both.
        QVERIFY(m_app->waitUntil([&] { return rowState(QStringLiteral("书房电脑")) == QStringLiteral("离线"); }));
        QCOMPARE(rowState(QStringLiteral("无did手机")), QStringLiteral("离线"));
        // Seen again: online, and listed before the offline one.
        test::await(nearby.registerDevice(peer(QStringLiteral("无did手机"), QStringLiteral("FP-B"))));
        QVERIFY(m_app->waitUntil([&] { return rowState(QStringLiteral("无did手机")) == QStringLiteral("在线"); }));
        // The wait above has shown that the row on the left exists. That matters because rowY()
        // gives -1 for a missing row, which would compare as higher up than any row on screen.
        QVERIFY(m_app->waitUntil([&] { return rowY(QStringLiteral("无did手机")) < rowY(QStringLiteral("书房电脑")); }));

        test::await(
            nearby.removeDevice(peer(QStringLiteral("书房电脑"), QStringLiteral("FP-A"), QStringLiteral("did-a"))));
        test::await(nearby.removeDevice(peer(QStringLiteral("无did手机"), QStringLiteral("FP-B"))));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("deviceRow_书房电脑")); }));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("sectionTitle_外部设备")); }));
    }

    // The list changes row by row: a row's view stays in place while other
    // devices join and leave, and a changed row is drawn anew in place.
    void rowsStayWhileOthersComeAndGo()
    {
        auto &nearby = m_app->container().read(nearbyDevicesProvider);
        const Device staying = peer(QStringLiteral("常驻设备"), QStringLiteral("FP-S"), QStringLiteral("did-s"));
        test::await(nearby.registerDevice(staying));
        // QPointer turns null by itself when the item is destroyed. That tells a row that stayed
        // apart from one that was deleted and built again under the same name.
        const QPointer<QQuickItem> row = m_app->waitForItem(QStringLiteral("deviceRow_常驻设备"));
        QVERIFY(row);
        QList<Device> passing;
        for (int i = 0; i < 5; ++i) {
            passing << peer(QStringLiteral("路过设备%1").arg(i), QStringLiteral("FP-P%1").arg(i),
                            QStringLiteral("did-p%1").arg(i));
            test::await(nearby.registerDevice(passing.last()));
        }
        // Waiting for the last of the five makes sure the list really grew before the removals
        // start; otherwise adding and removing could cancel out before the view saw either.
        QVERIFY(m_app->waitForItem(QStringLiteral("deviceRow_路过设备4")));
        for (const Device &device : std::as_const(passing))
            test::await(nearby.removeDevice(device));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("deviceRow_路过设备0")); }));
        QVERIFY(row);
        // Not null proves that the old item is alive; equality proves that it is also the one the
        // list shows now, not a leftover beside a new row.
        QCOMPARE(m_app->item(QStringLiteral("deviceRow_常驻设备")), row.data());

        nearby.clearFoundDevices();
        QVERIFY(m_app->waitUntil([&] { return rowState(QStringLiteral("常驻设备")) == QStringLiteral("离线"); }));
        // The row's content went from online to offline, yet the item is the same object: a change
        // of data must update the row and not replace it.
        QCOMPARE(m_app->item(QStringLiteral("deviceRow_常驻设备")), row.data());
        test::await(nearby.removeDevice(staying));
        // The counterpart to the checks above: once its device is removed the item is really
        // destroyed, so the pointer would have noticed a rebuild earlier.
        QVERIFY(m_app->waitUntil([&] { return !row; }));
    }

    void rowTapSelectsAndSecondaryClickOpensItsMenu()
    {
        auto &nearby = m_app->container().read(nearbyDevicesProvider);
        test::await(
            nearby.registerDevice(peer(QStringLiteral("客厅电视"), QStringLiteral("FP-C"), QStringLiteral("did-c"))));
        QQuickItem *row = m_app->waitForItem(QStringLiteral("deviceRow_客厅电视"));
        QVERIFY(row);

        // A secondary click on a row that is not selected opens its menu and
        // leaves the selection alone, the very first time too.
        QVERIFY(!isSelected(QStringLiteral("客厅电视")));
        m_app->click(row, Qt::RightButton);
        QObject *menu = nullptr;
        // The popup's "opened" turns true only after its opening transition has ended, later than
        // "visible". Waiting for it keeps the Escape key below from arriving in the middle of the
        // animation.
        QVERIFY(m_app->waitUntil([&] {
            menu = m_app->find(QStringLiteral("deviceRowMenu"));
            return menu && menu->property("opened").toBool();
        }));
        // Checking that something did not happen needs some time to pass: a selection that arrives
        // late would otherwise slip past the next line.
        QTest::qWait(100);
        QVERIFY(!isSelected(QStringLiteral("客厅电视")));
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(m_app->waitUntil([&] { return !menu->property("visible").toBool(); }));
        QVERIFY(!isSelected(QStringLiteral("客厅电视")));

        m_app->click(row);
        QVERIFY(m_app->waitUntil([&] { return isSelected(QStringLiteral("客厅电视")); }));
        // The highlight stays while the selected device goes offline.
        nearby.clearFoundDevices();
        QVERIFY(m_app->waitUntil([&] { return rowState(QStringLiteral("客厅电视")) == QStringLiteral("离线"); }));
        QVERIFY(isSelected(QStringLiteral("客厅电视")));

        // The row is looked up again by name, because the list has changed since the first lookup
        // and a kept pointer need not be the current item.
        m_app->click(m_app->item(QStringLiteral("deviceRow_客厅电视")), Qt::RightButton);
        QVERIFY(m_app->waitForItem(QStringLiteral("deviceRowMenu_deleteConversation")));
        QVERIFY(m_app->showsText(QStringLiteral("请求剪贴板同步")));
        QVERIFY(m_app->showsText(QStringLiteral("清空记录")));
        QVERIFY(!m_app->showsText(QStringLiteral("踢出设备")));
        QVERIFY(m_app->click(QStringLiteral("deviceRowMenu_deleteConversation")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("deviceRow_客厅电视")); }));
        QVERIFY(!m_app->item(QStringLiteral("deviceRowMenu_deleteConversation")));
        // The row's absence alone shows only the view. This checks that the deletion reached the
        // device list itself.
        QVERIFY(!nearby.getByDid(QStringLiteral("did-c")));
    }

    // The list changes while a row's menu is open (discovery answers keep
    // coming): the menu stays open and still acts on its row.
    void aRowMenuOutlivesAListRebuild()
    {
        auto &nearby = m_app->container().read(nearbyDevicesProvider);
        test::await(
            nearby.registerDevice(peer(QStringLiteral("阳台平板"), QStringLiteral("FP-T"), QStringLiteral("did-t"))));
        QQuickItem *row = m_app->waitForItem(QStringLiteral("deviceRow_阳台平板"));
        QVERIFY(row);
        m_app->click(row, Qt::RightButton);
        QObject *menu = nullptr;
        QVERIFY(m_app->waitUntil([&] {
            menu = m_app->find(QStringLiteral("deviceRowMenu"));
            return menu && menu->property("opened").toBool();
        }));

        // Changes the list in two ways under the open menu: a new row is inserted here, and the
        // clearing further down alters the data of the menu's own row.
        test::await(
            nearby.registerDevice(peer(QStringLiteral("厨房音箱"), QStringLiteral("FP-K"), QStringLiteral("did-k"))));
        QVERIFY(m_app->waitForItem(QStringLiteral("deviceRow_厨房音箱")));
        nearby.clearFoundDevices(); // every row changes
        QVERIFY(m_app->waitUntil([&] { return rowState(QStringLiteral("阳台平板")) == QStringLiteral("离线"); }));
        // Gives a menu that would close because of the list change time to do so before "opened"
        // is read.
        QTest::qWait(100);
        QVERIFY(menu->property("opened").toBool());
        QVERIFY(m_app->click(QStringLiteral("deviceRowMenu_deleteConversation")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("deviceRow_阳台平板")); }));
        QVERIFY(!nearby.getByDid(QStringLiteral("did-t")));
        // The deletion must hit the row the menu was opened on, not the one that joined later.
        // This second device is left in the list, so the slots after this one run with its row
        // present.
        QVERIFY(nearby.getByDid(QStringLiteral("did-k")));
        nearby.clearFoundDevices();
    }

    // Runs the rescan twice, by the header button and by pulling the list down. Before the second
    // run the devices are marked offline, so that "online" afterwards can only come from a new
    // answer.
    void refreshProbesKnownDevicesAgain()
    {
        auto &nearby = m_app->container().read(nearbyDevicesProvider);
        // One device answers (the LAN server of this test), one does not.
        test::await(
            nearby.registerDevice(peer(QStringLiteral("回环设备"), QStringLiteral("FP-L"), QStringLiteral("did-l"))));
        Device gone = peer(QStringLiteral("离开的设备"), QStringLiteral("FP-G"), QStringLiteral("did-g"));
        gone.port = 1; // nothing listens there
        test::await(nearby.registerDevice(gone));
        QVERIFY(m_app->waitForItem(QStringLiteral("deviceRow_离开的设备")));

        QVERIFY(m_app->click(QStringLiteral("headerRefresh")));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("搜索完成")); }, 15000));
        QCOMPARE(rowState(QStringLiteral("回环设备")), QStringLiteral("在线"));
        QCOMPARE(rowState(QStringLiteral("离开的设备")), QStringLiteral("离线"));
        // The minute may change between the rescan and this check. A scan finished at 12:04:59
        // shows 12:04; checked at 12:05:00 the first text asks for 12:05 and fails, and the
        // second, 60 seconds back, matches.
        QVERIFY(
            m_app->showsText(QStringLiteral("最近时间：") + QTime::currentTime().toString(QStringLiteral("HH:mm"))) ||
            m_app->showsText(QStringLiteral("最近时间：") +
                             QTime::currentTime().addSecs(-60).toString(QStringLiteral("HH:mm"))));
        // The message has to be gone before the pull below, or the wait after the pull would be
        // met by the text left from this first scan.
        QVERIFY(m_app->waitUntil([&] { return !m_app->showsText(QStringLiteral("搜索完成")); }, 3000));

        // Pulling the list down far enough and letting go runs the same rescan.
        nearby.clearFoundDevices();
        QVERIFY(m_app->waitUntil([&] { return rowState(QStringLiteral("回环设备")) == QStringLiteral("离线"); }));
        QQuickItem *list = m_app->item(QStringLiteral("connectionsList"));
        QVERIFY(list);
        // Starts in the middle of the list's width, 40 below its top edge, converted to window
        // coordinates because the mouse events are sent to the window.
        QPoint at = list->mapToScene(QPointF(list->width() / 2, 40)).toPoint();
        QTest::mousePress(m_app->window(), Qt::LeftButton, Qt::NoModifier, at);
        // Twenty steps of 12 move the pointer down by 240 in all, with 16 ms before each step, so
        // the list sees a drag that builds up over many events and not one jump.
        for (int i = 0; i < 20; ++i) {
            at += QPoint(0, 12);
            QTest::mouseMove(m_app->window(), at, 16);
        }
        // Checked while the button is still down: the list has to announce that letting go will
        // start the scan before the release does so.
        QVERIFY(m_app->showsText(QStringLiteral("释放开始")));
        QTest::mouseRelease(m_app->window(), Qt::LeftButton, Qt::NoModifier, at, 16);
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("搜索完成")); }, 15000));
        QCOMPARE(rowState(QStringLiteral("回环设备")), QStringLiteral("在线"));
        QVERIFY(m_app->waitUntil([&] { return !m_app->showsText(QStringLiteral("搜索完成")); }, 3000));

        test::await(
            nearby.removeDevice(peer(QStringLiteral("回环设备"), QStringLiteral("FP-L"), QStringLiteral("did-l"))));
        test::await(nearby.removeDevice(gone));
    }

    // Goes through the dialog in one sitting: input refused by the form, then a connection that
    // fails, then one that works. The dialog must stay open with its input until the last step,
    // and close only then.
    void manualConnectChecksInputThenConnects()
    {
        auto &nav = m_app->container().read(navigatorProvider);
        QVERIFY(m_app->click(QStringLiteral("headerAdd")));
        QVERIFY(m_app->waitForItem(QStringLiteral("headerMenu_manualConnect")));
        // This build gives no address for the maker's pages: their entries are not listed.
        QVERIFY(m_app->item(QStringLiteral("headerMenu_troubleshoot")));
        QVERIFY(!m_app->find(QStringLiteral("headerMenu_usage")));
        QVERIFY(!m_app->find(QStringLiteral("headerMenu_downloads")));
        QVERIFY(m_app->click(QStringLiteral("headerMenu_manualConnect")));
        QVERIFY(m_app->waitForItem(QStringLiteral("connectIpField")));
        QCOMPARE(nav.currentName(), QStringLiteral("InputConnectDialog"));
        // Prefilled from this device: its address up to the last dot, the server's port.
        QCOMPARE(fieldText(QStringLiteral("connectIpField")), QStringLiteral("192.168.1."));
        QCOMPARE(fieldText(QStringLiteral("connectPortField")), QString::number(kPort));

        struct Case {
            QString ip, port, toast;
        };
        // One input for each way of being refused: the bare prefill, which lacks its last number;
        // ports 1023 and 65536, each one step outside the allowed range; and text that is no
        // number.
        const QList<Case> refused = {
            {QStringLiteral("192.168.1."), QString::number(kPort), QStringLiteral("ip不符合规范")},
            {QStringLiteral("127.0.0.1"), QStringLiteral("1023"), QStringLiteral("端口必须在1024到65535之间")},
            {QStringLiteral("127.0.0.1"), QStringLiteral("65536"), QStringLiteral("端口必须在1024到65535之间")},
            {QStringLiteral("127.0.0.1"), QStringLiteral("abc"), QStringLiteral("不是合法的正数自然数")},
        };
        for (const Case &c : refused) {
            setField(QStringLiteral("connectIpField"), c.ip);
            setField(QStringLiteral("connectPortField"), c.port);
            QVERIFY(m_app->click(QStringLiteral("connectSubmit")));
            QVERIFY2(m_app->waitUntil([&] { return m_app->showsText(c.toast); }), qPrintable(c.toast));
            QCOMPARE(nav.currentName(), QStringLiteral("InputConnectDialog"));
            QVERIFY2(toastDrawnOnTop(), qPrintable(c.toast));
        }

        // A port where nothing listens: the error is told, in Chinese, and the input stays.
        setField(QStringLiteral("connectIpField"), QStringLiteral("127.0.0.1"));
        // Port 1025 is inside the allowed range, so the form lets it through and the failure comes
        // from the connection attempt itself.
        setField(QStringLiteral("connectPortField"), QStringLiteral("1025"));
        QVERIFY(m_app->click(QStringLiteral("connectSubmit")));
        // Waits for the common start of the message first and compares the full text afterwards.
        // With another error the test then fails at once and prints the texts on screen instead of
        // just running out of time.
        QVERIFY(m_app->waitUntil([&] { return anyTextStartsWith(QStringLiteral("连接出现异常：")); }, 8000));
        QVERIFY2(m_app->showsText(QStringLiteral("连接出现异常：对方拒绝了连接")),
                 qPrintable(m_app->visibleTexts().join(u'|')));
        QCOMPARE(nav.currentName(), QStringLiteral("InputConnectDialog"));
        QCOMPARE(fieldText(QStringLiteral("connectPortField")), QStringLiteral("1025"));

        // The LAN server of this host answers with its own record, which is listed.
        const QString alias = m_app->container().read(deviceFullInfoProvider).state().alias;
        // Only the port is typed again; the loopback address is still in its field from the failed
        // attempt.
        setField(QStringLiteral("connectPortField"), QString::number(kPort));
        QVERIFY(m_app->click(QStringLiteral("connectSubmit")));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("成功连接到设备：") + alias); }, 8000));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("connectIpField")); }));
        // Depth 0 means that no dialog is left on the navigator, so the next slot can use the
        // header buttons.
        QCOMPARE(nav.depth(), 0);
        QVERIFY(m_app->waitForItem(QStringLiteral("deviceRow_") + alias));
        QCOMPARE(rowState(alias), QStringLiteral("在线"));
    }

    // The person closes the dialog while a connect request still waits for
    // its answer: "连接中..." goes with the dialog, and a new dialog can
    // connect at once.
    void manualConnectBusyGoesWithTheDialog()
    {
        QTcpServer silent; // takes the connection and never answers
        // No port is given, so the system picks a free one, which is read back below with
        // serverPort(). Connections are queued but never taken up or answered, which keeps the
        // client waiting.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        auto &overlay = m_app->container().read(overlayProvider);
        QVERIFY(m_app->click(QStringLiteral("headerAdd")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("headerMenu_manualConnect")));
        // Gone with the dialog.
        const QPointer<QQuickItem> field = m_app->waitForItem(QStringLiteral("connectIpField"));
        QVERIFY(field);
        setField(QStringLiteral("connectIpField"), QStringLiteral("127.0.0.1"));
        setField(QStringLiteral("connectPortField"), QString::number(silent.serverPort()));
        QVERIFY(m_app->click(QStringLiteral("connectSubmit")));
        // Both halves are needed: the busy state shows that the dialog is waiting, and the pending
        // connection shows that the request really reached the server before the dialog is closed.
        QVERIFY(m_app->waitUntil([&] { return overlay.state().busy && silent.hasPendingConnections(); }));
        QCOMPARE(overlay.state().busyText, QStringLiteral("连接中..."));

        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(m_app->waitUntil([&] { return !field; }));
        // Not waited for: by the time the dialog's field is destroyed, the busy state must already
        // be gone, though the server has still not answered.
        QVERIFY(!overlay.state().busy);
        QVERIFY(!m_app->showsText(QStringLiteral("连接中...")));

        QVERIFY(m_app->click(QStringLiteral("headerAdd")));
        QVERIFY(m_app->clickWhenShown(QStringLiteral("headerMenu_manualConnect")));
        // The abandoned request must not keep the new dialog's submit button disabled.
        QVERIFY(m_app->waitForItem(QStringLiteral("connectSubmit"))->isEnabled());
        QVERIFY(m_app->click(QStringLiteral("connectCancel")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("connectIpField")); }));
    }

    // Reads the payload from the item's text and not from the picture, then changes the address
    // list and the server while the dialog stays open. Both are put back at the end for the slots
    // that follow.
    void qrDialogShowsTheCurrentConnectPayload()
    {
        auto &nav = m_app->container().read(navigatorProvider);
        QVERIFY(m_app->click(QStringLiteral("headerQr")));
        // The cast gives null for a missing item as well as for one of another type, so the check
        // below covers both.
        auto *code = qobject_cast<QrCodeItem *>(m_app->waitForItem(QStringLiteral("deviceQrCode")));
        QVERIFY(code);
        // 21 modules a side is the smallest QR symbol there is, so a smaller count means that
        // nothing was encoded.
        QVERIFY(code->moduleCount() >= 21);
        QVERIFY(m_app->showsText(QStringLiteral("扫码快速连接")));

        QRScanInfo info = fromJsonText<QRScanInfo>(code->text().toUtf8());
        QCOMPARE(info.source, QStringLiteral("kvr"));
        QCOMPARE(info.type, QStringLiteral("qr-connect"));
        QCOMPARE(info.ip, QStringLiteral("192.168.1.23"));
        QCOMPARE(info.port, qint64(kPort));
        QCOMPARE(info.https, false);
        QCOMPARE(info.version, QStringLiteral("2.0"));
        // Exact equality, so the loopback address must not be listed although that interface is up
        // in the namespace.
        QCOMPARE(info.ips, QStringList{QStringLiteral("192.168.1.23")});

        // A new local address redraws the code with the new list.
        QVERIFY(run(QStringLiteral("ip addr add 10.20.30.40/24 dev kvr0")));
        QVERIFY(m_app->waitUntil([&] {
            return fromJsonText<QRScanInfo>(code->text().toUtf8()).ips.contains(QStringLiteral("10.20.30.40"));
        }));
        // So does a server restarted with encryption on another port.
        auto &server = m_app->container().read(serverProvider);
        QVERIFY(test::await(server.restartServer(QStringLiteral("本机"), true, kPort + 1)).has_value());
        // The payload is parsed anew on each try, and both values must be right in the same one: a
        // code with the new port but the old encryption setting does not end the wait.
        QVERIFY(m_app->waitUntil([&] {
            info = fromJsonText<QRScanInfo>(code->text().toUtf8());
            return info.port == kPort + 1 && info.https;
        }));

        QVERIFY(m_app->click(QStringLiteral("deviceQrClose")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("deviceQrCode")); }));
        QCOMPARE(nav.depth(), 0);
        QVERIFY(test::await(server.restartServer(QStringLiteral("本机"), false, kPort)).has_value());
        QVERIFY(run(QStringLiteral("ip addr del 10.20.30.40/24 dev kvr0")));
    }

    // Scanners read dark modules on a light ground: the code shows so in both
    // themes, with a light quiet zone of four modules around the symbol.
    void qrCodeIsDarkOnLightInBothThemes()
    {
        auto &settings = m_app->container().read(settingsProvider);
        for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
            settings.setTheme(mode);
            QVERIFY(m_app->click(QStringLiteral("headerQr")));
            auto *code = qobject_cast<QrCodeItem *>(m_app->waitForItem(QStringLiteral("deviceQrCode")));
            QVERIFY(code && code->moduleCount() >= 21);
            // Grab until the dialog has come to rest where the code lies.
            QImage shot;
            QRectF rect;
            // The position is read before and after the grab. If both agree, the dialog did not
            // move meanwhile and rect fits the picture in shot; full opacity rules out a
            // half-faded dialog with washed-out greys.
            QVERIFY(m_app->waitUntil([&] {
                const QRectF before = code->mapRectToScene(code->boundingRect());
                shot = m_app->window()->grabWindow();
                rect = code->mapRectToScene(code->boundingRect());
                return before == rect && code->opacity() == 1.0 && code->isVisible();
            }));
            // The picture is measured in device pixels and the item geometry in logical ones, so
            // each point is multiplied by this ratio before a pixel is read.
            const qreal ratio = shot.devicePixelRatio();
            const int n = code->moduleCount();
            constexpr int quiet = 4; // modules of light margin that scanners need
            // The item's width covers the symbol and its margin on both sides. With 21 modules
            // that is 21 + 8 = 29 across, so an item 290 wide has modules of 10.
            const qreal m = rect.width() / (n + 2 * quiet);
            // The grey of the module at (x, y) of the symbol, quiet zone included.
            const auto grey = [&](qreal x, qreal y) {
                // Adding 0.5 aims at the middle of a module, away from blurred edges: with modules
                // of 10, module (4, 4) is read 45 from the left and 45 from the top.
                const QPointF at = rect.topLeft() + QPointF((x + 0.5) * m, (y + 0.5) * m);
                return qGray(shot.pixel((at * ratio).toPoint()));
            };
            const QString theme = mode == ThemeMode::light ? QStringLiteral("light") : QStringLiteral("dark");
            for (int i = 0; i < n + 2 * quiet; ++i) {
                // For each i this samples the outermost and innermost margin rows above the
                // symbol, the outermost columns left and right, and the first row below it. With
                // 21 modules the symbol fills 4 to 24, so that last row is 25.
                for (const QPoint at : {QPoint(i, 0), QPoint(i, quiet - 1), QPoint(0, i), QPoint(n + 2 * quiet - 1, i),
                                        QPoint(i, n + quiet)}) {
                    const int g = grey(at.x(), at.y());
                    QVERIFY2(
                        g > 220,
                        qPrintable(
                            QStringLiteral("%1: quiet zone at %2,%3 is %4").arg(theme).arg(at.x()).arg(at.y()).arg(g)));
                }
            }
            // The finder pattern of the top left corner: a dark centre, a light ring, a dark ring.
            QVERIFY2(grey(quiet + 3, quiet + 3) < 60, qPrintable(theme));
            QVERIFY2(grey(quiet + 1, quiet + 3) > 200, qPrintable(theme));
            QVERIFY2(grey(quiet + 0, quiet + 3) < 60, qPrintable(theme));
            // The finder pattern is seven modules wide, 0 to 6 from the symbol's edge, so offset 7
            // is the first light module beside it. The row is the pattern's middle one, offset 3.
            QVERIFY2(grey(quiet + 7, quiet + 3) > 200, qPrintable(theme)); // the separator
            QVERIFY(m_app->click(QStringLiteral("deviceQrClose")));
            QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("deviceQrCode")); }));
        }
        // The theme belongs to the shared app, so it is handed back to the system setting for the
        // slots after this one.
        settings.setTheme(ThemeMode::system);
    }

    // Light and dark pictures of the tab and the QR dialog, for a look by
    // eye, when KVR_SCREENSHOT_DIR names a folder.
    void screenshotsLightAndDark()
    {
        const QString dir = qEnvironmentVariable("KVR_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("KVR_SCREENSHOT_DIR not set");
        QDir().mkpath(dir);
        auto &nearby = m_app->container().read(nearbyDevicesProvider);
        auto &settings = m_app->container().read(settingsProvider);
        Device phone = peer(QStringLiteral("小米手机"), QStringLiteral("FP-P"), QStringLiteral("did-p"));
        phone.deviceType = DeviceType::mobile;
        phone.deviceModel = QStringLiteral("Xiaomi");
        test::await(nearby.registerDevice(phone));
        test::await(nearby.registerDevice(peer(QStringLiteral("办公室电脑"), QStringLiteral("FP-O"))));
        // Selects the row, so the pictures also show how a highlighted row looks in each theme.
        m_app->click(m_app->waitForItem(QStringLiteral("deviceRow_小米手机")));
        for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
            settings.setTheme(mode);
            // A fixed pause lets the theme change settle before the grab; the pauses after opening
            // each dialog do the same for those.
            QTest::qWait(400);
            const QString name = mode == ThemeMode::light ? QStringLiteral("light") : QStringLiteral("dark");
            QVERIFY(m_app->window()->grabWindow().save(dir + QStringLiteral("/connections-") + name +
                                                       QStringLiteral(".png")));
            QVERIFY(m_app->click(QStringLiteral("headerQr")));
            QVERIFY(m_app->waitForItem(QStringLiteral("deviceQrCode")));
            QTest::qWait(400);
            QVERIFY(m_app->window()->grabWindow().save(dir + QStringLiteral("/qr-") + name + QStringLiteral(".png")));
            QVERIFY(m_app->click(QStringLiteral("deviceQrClose")));
            QVERIFY(m_app->click(QStringLiteral("headerAdd")));
            QVERIFY(m_app->waitForItem(QStringLiteral("headerMenu_manualConnect")));
            QVERIFY(m_app->click(QStringLiteral("headerMenu_manualConnect")));
            QVERIFY(m_app->waitForItem(QStringLiteral("connectIpField")));
            QTest::qWait(400);
            QVERIFY(
                m_app->window()->grabWindow().save(dir + QStringLiteral("/connect-") + name + QStringLiteral(".png")));
            QVERIFY(m_app->click(QStringLiteral("connectCancel")));
            // The dialog must be gone before the next round, or the dark picture of the tab could
            // still show it.
            QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("connectIpField")); }));
        }
        settings.setTheme(ThemeMode::system);
    }

private:
    // Reads the state text from the view data the row item holds, so it tells what the row was
    // given to show. A missing row gives an empty string, which equals neither the online nor the
    // offline text, so waiting on it is also waiting for the row.
    QString rowState(const QString &alias) const
    {
        QQuickItem *row = m_app->item(QStringLiteral("deviceRow_") + alias);
        return row ? row->property("row").value<DeviceRowView>().stateText : QString();
    }
    // A missing row counts as not selected. Tests that expect "not selected" therefore look the
    // row up first.
    bool isSelected(const QString &alias) const
    {
        QQuickItem *row = m_app->item(QStringLiteral("deviceRow_") + alias);
        return row && row->property("row").value<DeviceRowView>().selected;
    }
    // Top edge of the row in window coordinates, so that two rows can be compared by their place
    // on screen. Gives -1 when the row is missing.
    qreal rowY(const QString &alias) const
    {
        QQuickItem *row = m_app->item(QStringLiteral("deviceRow_") + alias);
        return row ? row->mapToScene(QPointF(0, 0)).y() : -1;
    }
    QString fieldText(const QString &name) const
    {
        QQuickItem *field = m_app->item(name);
        return field ? field->property("text").toString() : QString();
    }
    // Selects everything and deletes it before typing, since the field may hold a prefill or the
    // input of the last case. The comparison at the end makes sure the text arrived whole, so a
    // refusal seen later is about this exact input.
    void setField(const QString &name, const QString &text)
    {
        QVERIFY(m_app->click(name));
        m_app->pressKey(Qt::Key_A, Qt::ControlModifier);
        m_app->pressKey(Qt::Key_Backspace);
        m_app->typeText(text);
        QCOMPARE(fieldText(name), text);
    }
    // The toast's dark box is what the window shows where it lies, not the
    // (light) dialog that is open at the same place.
    bool toastDrawnOnTop() const
    {
        QQuickItem *box = m_app->item(QStringLiteral("toastBox"));
        if (!box || !box->isVisible())
            return false;
        // Grab first: the grab polishes the box to its text's size, so the
        // geometry read after it is the one in the picture.
        const QImage shot = m_app->window()->grabWindow();
        const QRectF rect = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
        const qreal ratio = shot.devicePixelRatio();
        // A point 4 inside the left edge at half height, turned into device pixels: with the left
        // edge at 100, the middle at 50 and a ratio of 2 it reads pixel (208, 100).
        const QPoint inside = (QPointF(rect.left() + 4, rect.center().y()) * ratio).toPoint();
        const int grey = qGray(shot.pixel(inside));
        if (grey >= 110)
            qWarning("toast box pixel grey %d", grey);
        // A grey below 110 is taken as the toast's dark box. If the light dialog covered it, the
        // pixel would be brighter, and the warning above prints the value found.
        return grey < 110;
    }
    // Looks through the texts visible at this moment, for messages whose ending is not known
    // beforehand.
    bool anyTextStartsWith(const QString &prefix) const
    {
        const QStringList texts = m_app->visibleTexts();
        return std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.startsWith(prefix); });
    }

    // Made in initTestCase() and released in cleanupTestCase(); every slot in between works on
    // this one app.
    std::unique_ptr<test::QmlApp> m_app;
};

// The namespace is made and filled before QGuiApplication is created. If either step fails, for
// instance without the needed rights, the program still starts Qt Test, and initTestCase() then
// reports the skip.
int main(int argc, char **argv)
{
    // Before any thread exists, so that every thread of the test shares the namespace.
    g_privateNetwork = unshare(CLONE_NEWNET) == 0;
    if (g_privateNetwork) {
        // A new network namespace has only a loopback interface, and that is down, so it is
        // brought up first. A veth interface has a link only while its peer is up too, which is
        // why kvr1 is raised although it gets no address.
        const char *setup = "ip link set lo up && ip link add kvr0 type veth peer name kvr1"
                            " && ip addr add 192.168.1.23/24 dev kvr0 && ip link set kvr0 up && ip link set kvr1 up";
        // The commands are joined with &&, so the result is 0 only if every one of them worked.
        // Otherwise the flag falls back to false and run() stays locked.
        g_privateNetwork = std::system(setup) == 0;
    }
    QGuiApplication app(argc, argv);
    ConnectionsTabTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_connections_tab.moc"
