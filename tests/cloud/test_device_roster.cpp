#include "account_fixture.h"

#include "nearby/discovery/corvane_device.h"
#include "nearby/discovery/nearby_devices_notifier.h"

using namespace kvr;
using namespace kvr::test;

namespace {

QStringList didsOf(const QList<CloudDevice> &roster)
{
    QStringList dids;
    for (const CloudDevice &d : roster)
        dids << d.did;
    return dids;
}

Device peer(const QString &did, const QString &fingerprint)
{
    Device d;
    d.did = did;
    d.ip = QStringLiteral("10.0.0.9");
    d.port = 53317;
    d.https = true;
    d.fingerprint = fingerprint;
    d.alias = QStringLiteral("lan-") + did;
    return d;
}

} // namespace

class TestDeviceRoster : public QObject, AccountFixture {
    Q_OBJECT

private slots:
    void init() { startCloud(); }
    void cleanup() { stopCloud(); }

    void fetchLeavesThisDeviceOut()
    {
        m_cloud->addDevice(otherDevice(QStringLiteral("sp_a"), QStringLiteral("AA")));
        m_cloud->addDevice(otherDevice(kOwnDid, QStringLiteral("stale"))); // an older registration of this device
        m_cloud->addDevice(otherDevice(QStringLiteral("sp_b"), QStringLiteral("BB")));
        m_cloud->addDevice(otherDevice(QStringLiteral("sp_x"), QStringLiteral("XX"), 999)); // another account
        signIn();
        QCOMPARE(didsOf(roster().state()), (QStringList{QStringLiteral("sp_a"), QStringLiteral("sp_b")}));

        // Any failure answer empties it.
        m_cloud->failNext(FakeCloud::Fault::http500, QStringLiteral("/app-api/kvr/device/list"));
        await(roster().fetchUserDevices());
        QVERIFY(roster().state().isEmpty());
        await(roster().fetchUserDevices());
        QCOMPARE(roster().state().size(), 2);
        m_cloud->failNext(FakeCloud::Fault::code401, QStringLiteral("/app-api/kvr/device/list"));
        await(roster().fetchUserDevices());
        QVERIFY(roster().state().isEmpty());
    }

    void pushesChangeTheRoster()
    {
        signIn();
        const CloudDevice a = otherDevice(QStringLiteral("sp_a"), QStringLiteral("AA"));
        const CloudDevice b = otherDevice(QStringLiteral("sp_b"), QStringLiteral("BB"));
        roster().setDeviceOnline(a);
        roster().setDeviceOnline(b);
        CloudDevice renamed = a;
        renamed.alias = QStringLiteral("renamed");
        roster().setDeviceOnline(renamed); // moves to the head with the pushed fields, once
        QVERIFY(roster().state() == (QList<CloudDevice>{renamed, b}));

        roster().setDeviceOffline(QStringLiteral("sp_unknown"));
        QVERIFY(roster().state() == (QList<CloudDevice>{renamed, b}));
        await(roster().setDeviceKickOff(QStringLiteral("sp_a")));
        QVERIFY(roster().state() == QList<CloudDevice>{b});
        QVERIFY(session().isLogined());
        roster().removeDevice(QStringLiteral("sp_b"));
        QVERIFY(roster().state().isEmpty());
    }

    void kickOffOfThisDeviceSignsOutWithTheAlert()
    {
        signIn();
        roster().setDeviceOnline(otherDevice(QStringLiteral("sp_a"), QStringLiteral("AA")));
        auto handled = roster().setDeviceKickOff(kOwnDid);
        QVERIFY(waitUntil([&] { return !topDialog().name.isEmpty(); }));
        QVERIFY(!session().isLogined());
        QVERIFY(roster().state().isEmpty());
        const QVariantMap args = navigator().arguments(topDialog().id);
        QCOMPARE(args.value(QStringLiteral("text")).toString(), QStringLiteral("设备被踢出，已退出登录"));
        QCOMPARE(args.value(QStringLiteral("cancelLabel")).toString(), QStringLiteral("我知道了"));
        QCOMPARE(args.value(QStringLiteral("confirmLabel")).toString(), QStringLiteral("重新登录"));
        navigator().closeDialog(topDialog().id, false);
        await(handled);
        QVERIFY(navigator().state().entries.isEmpty());
    }

    // A peer is an own device when it presents the certificate the account
    // names for its did. What the local network holds for the did counts
    // for nothing, and a roster entry without a certificate makes no own
    // device.
    void ownDevicePeers_data()
    {
        QTest::addColumn<QString>("did");
        QTest::addColumn<QString>("presented"); // the certificate the peer presented
        QTest::addColumn<QString>("nearby");    // the fingerprint known on the LAN for the did, if any
        QTest::addColumn<bool>("mine");
        QTest::newRow("registered certificate") << "sp_a"
                                                << "AA:01" << QString() << true;
        QTest::newRow("same, other case and blanks") << "sp_a"
                                                     << " aa:01 " << QString() << true;
        QTest::newRow("copied id, other certificate") << "sp_a"
                                                      << "CC:03" << QString() << false;
        QTest::newRow("registered wins over the LAN's") << "sp_a"
                                                        << "EV:IL"
                                                        << "EV:IL" << false;
        QTest::newRow("no certificate (plain HTTP)") << "sp_a"
                                                     << "" << QString() << false;
        QTest::newRow("registered without, known on the LAN") << "sp_blank"
                                                              << "BB:02"
                                                              << "BB:02" << false;
        QTest::newRow("registered without, plain HTTP") << "sp_blank"
                                                        << "" << QString() << false;
        QTest::newRow("not in the roster") << "sp_z"
                                           << "ZZ:01"
                                           << "ZZ:01" << false;
        QTest::newRow("no id") << QString() << "AA:01" << QString() << false;
    }

    void ownDevicePeers()
    {
        QFETCH(QString, did);
        QFETCH(QString, presented);
        QFETCH(QString, nearby);
        QFETCH(bool, mine);
        m_cloud->addDevice(otherDevice(QStringLiteral("sp_a"), QStringLiteral("AA:01")));
        m_cloud->addDevice(otherDevice(QStringLiteral("sp_blank"), QString()));
        signIn();
        if (!nearby.isEmpty()) {
            auto registered = c().read(nearbyDevicesProvider).registerDevice(peer(did, nearby));
            QVERIFY(waitUntil([&] { return registered.isFinished(); }));
        }
        Device sender = peer(did, QStringLiteral("what the record says"));
        if (did.isNull())
            sender.did.reset();
        QCOMPARE(isOwnDevicePeer(c(), sender, presented), mine);

        // Signed out it is never one of the user's devices, whatever the roster holds.
        const auto held = roster().state();
        await(session().logout());
        roster().setDeviceOnline(held.first());
        QVERIFY(!isOwnDevicePeer(c(), peer(QStringLiteral("sp_a"), QString()), QStringLiteral("AA:01")));
    }

    // The roster's own question: the account has a device of that did.
    void rosterMembership()
    {
        m_cloud->addDevice(otherDevice(QStringLiteral("sp_a"), QStringLiteral("AA:01")));
        QVERIFY(!roster().isMyDevice(peer(QStringLiteral("sp_a"), QStringLiteral("AA:01"))));
        signIn();
        QVERIFY(roster().isMyDevice(peer(QStringLiteral("sp_a"), QStringLiteral("CC:03"))));
        QVERIFY(!roster().isMyDevice(peer(QStringLiteral("sp_z"), QString())));
    }

    // Records under the account's ids with a certificate the roster does not
    // name come as fast as others send them: while the roster is read
    // again, only a bounded number of them wait for it (the others are
    // refused at once), and those that wait are answered when it ends.
    void aRereadHasBoundedWaiters()
    {
        m_cloud->addDevice(otherDevice(QStringLiteral("sp_a"), QStringLiteral("AA:01")));
        signIn();
        m_cloud->holdAnswers(QStringLiteral("/app-api/kvr/device/list"));
        QList<QFuture<void>> waiting;
        qsizetype refused = 0;
        for (qsizetype i = 0; i < 3 * CloudDevicesNotifier::kMaxRereadWaiters; ++i) {
            if (auto reread = roster().rereadForUnnamedCertificate())
                waiting << *reread;
            else
                ++refused;
        }
        QCOMPARE(waiting.size(), CloudDevicesNotifier::kMaxRereadWaiters);
        QCOMPARE(refused, 2 * CloudDevicesNotifier::kMaxRereadWaiters);
        m_cloud->releaseAnswers();
        QVERIFY(waitUntil([&] {
            return std::all_of(waiting.cbegin(), waiting.cend(), [](const QFuture<void> &f) { return f.isFinished(); });
        }));
    }

    // A send to one of the account's devices reaches it under its
    // certificate; one not on the local network under it is reached by its
    // roster entry (through the cloud).
    void sendsToOwnDevicesPinTheirCertificate()
    {
        m_cloud->addDevice(otherDevice(QStringLiteral("sp_a"), QStringLiteral("AA:01")));
        m_cloud->addDevice(otherDevice(QStringLiteral("sp_far"), QStringLiteral("FF:02")));
        signIn();
        // On the local network under the did, but announcing another certificate.
        auto registered =
            c().read(nearbyDevicesProvider).registerDevice(peer(QStringLiteral("sp_a"), QStringLiteral("EV:IL")));
        QVERIFY(waitUntil([&] { return registered.isFinished(); }));
        QVERIFY(!ownDeviceOnLan(c(), QStringLiteral("sp_a")));
        QCOMPARE(pinnedToOwnCertificate(c(), peer(QStringLiteral("sp_a"), QStringLiteral("EV:IL"))).fingerprint,
                 QStringLiteral("AA:01"));
        const auto far = getCorvaneDevice(c(), QStringLiteral("sp_far"));
        QVERIFY(far);
        QCOMPARE(far->fingerprint, QStringLiteral("FF:02"));
        QCOMPARE(far->deviceType, DeviceType::mobile);
        QVERIFY(!getCorvaneDevice(c(), QStringLiteral("sp_none")));

        // A stranger keeps what it announced.
        QCOMPARE(pinnedToOwnCertificate(c(), peer(QStringLiteral("sp_z"), QStringLiteral("ZZ"))).fingerprint,
                 QStringLiteral("ZZ"));
    }

    void deviceTypeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<DeviceType>("type");
        QTest::newRow("lower") << "mobile" << DeviceType::mobile;
        QTest::newRow("mixed case") << "DeskTop" << DeviceType::desktop;
        QTest::newRow("upper") << "SERVER" << DeviceType::server;
        QTest::newRow("other") << "tablet" << DeviceType::unknown;
        QTest::newRow("empty") << "" << DeviceType::unknown;
    }

    void deviceTypeNames()
    {
        QFETCH(QString, name);
        QFETCH(DeviceType, type);
        QCOMPARE(convertDeviceType(name), type);
    }
};

QTEST_GUILESS_MAIN(TestDeviceRoster)
#include "test_device_roster.moc"
