// The desktop notifier's registration against a private session bus.

#include "core/shell/pc_notification_manager.h"
#include "private_bus.h"
#include "support/await_future.h"

#include <QDBusConnectionInterface>
#include <QTest>

using namespace kvr;

namespace {

QStringList printed;

void capture(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg)
        printed.append(message);
}

} // namespace

class DesktopNotifierTest : public QObject {
    Q_OBJECT

private slots:
    void registersOnceWhenTheServiceIsThere()
    {
        test::PrivateBus bus;
        if (!bus.available())
            KVR_SKIP_MISSING_TOOL("dbus-daemon is not installed");
        QDBusConnection app = bus.connect(QStringLiteral("app"));
        QDBusConnection centre = bus.connect(QStringLiteral("centre"));
        const auto previous = qInstallMessageHandler(capture);

        // No notification service yet: the failure is printed and the next
        // call tries again.
        test::await(PcNotificationManager::init(app));
        QVERIFY(!PcNotificationManager::isInitialized());
        QCOMPARE(printed.size(), 1);
        QVERIFY(printed[0].startsWith(QStringLiteral("PC通知初始化失败: ")));

        QVERIFY(centre.registerService(PcNotificationManager::serviceName));
        test::await(PcNotificationManager::init(app));
        QVERIFY(PcNotificationManager::isInitialized());
        QCOMPARE(printed.mid(1), QStringList{QStringLiteral("PC通知初始化成功")});

        // Once registered, later calls do nothing, even with the service gone.
        centre.unregisterService(PcNotificationManager::serviceName);
        test::await(PcNotificationManager::init(app));
        test::await(PcNotificationManager::init(QDBusConnection(QStringLiteral("no such bus"))));
        QVERIFY(PcNotificationManager::isInitialized());
        QCOMPARE(printed.size(), 2);
        qInstallMessageHandler(previous);
    }
};

QTEST_GUILESS_MAIN(DesktopNotifierTest)
#include "test_desktop_notifier.moc"
