#include "core/identity/device_info.h"
#include "core/settings/persistence_service.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/network/network_state.h"
#include "support/test_env.h"

#include <QTest>

using namespace kvr;

namespace {

Device device(const QString &fp, std::optional<QString> did = std::nullopt, const QString &ip = QStringLiteral("10.0.0.1"))
{
    Device d;
    d.did = std::move(did);
    d.ip = ip;
    d.version = QStringLiteral("2.0");
    d.port = 53317;
    d.fingerprint = fp;
    d.alias = fp;
    return d;
}

QStringList keys(const NearbyDevicesState &s)
{
    QStringList list;
    for (const auto &e : s.devices)
        list << e.key;
    return list;
}

} // namespace

class TestNearbyState : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> m_home;
    std::unique_ptr<Container> m_container;
    std::shared_ptr<PersistenceService> m_service;

    NearbyDevicesNotifier &nearby() { return m_container->read(nearbyDevicesProvider); }
    void makeContainer()
    {
        m_container = std::make_unique<Container>(std::vector<Container::Override>{
            overrideWith(persistenceProvider, m_service),
            overrideWith(deviceRawInfoProvider, DeviceInfoResult{QStringLiteral("sp_x"), DeviceType::desktop, {}, {}})});
    }

private slots:
    void init()
    {
        m_home = std::make_unique<test::IsolatedHome>();
        PersistenceService::resetForTests();
        m_service = PersistenceService::initialize();
        makeContainer();
    }
    void cleanup()
    {
        m_container.reset();
        m_service.reset();
        PersistenceService::resetForTests();
        m_home.reset();
    }

    void registration()
    {
        // Stored history is keyed by fingerprint; a did arriving later
        // replaces that entry.
        m_service->setDevice(device(QStringLiteral("F1")));
        makeContainer();
        QCOMPARE(keys(nearby().state()), QStringList{QStringLiteral("F1")});
        nearby().registerDevice(device(QStringLiteral("F1"), QStringLiteral("d1")));
        QCOMPARE(keys(nearby().state()), QStringList{QStringLiteral("F1")});
        QCOMPARE(nearby().state().devices.first().device.did, QStringLiteral("d1"));

        // A known did with a new fingerprint replaces the did entry; the old
        // fingerprint stays online.
        nearby().registerDevice(device(QStringLiteral("F2"), QStringLiteral("d2")));
        nearby().registerDevice(device(QStringLiteral("F3"), QStringLiteral("d2")));
        QCOMPARE(keys(nearby().state()), (QStringList{QStringLiteral("F1"), QStringLiteral("d2")}));
        QCOMPARE(nearby().state().devices.last().device.fingerprint, QStringLiteral("F3"));
        QVERIFY(nearby().state().onlineFPs.contains(QStringLiteral("F2")));

        // Peers without fingerprint or did are kept apart by address.
        nearby().registerDevice(device(QString(), std::nullopt, QStringLiteral("10.0.0.7")));
        nearby().registerDevice(device(QString(), std::nullopt, QStringLiteral("10.0.0.8")));
        QCOMPARE(nearby().state().devices.size(), 4);

        QCOMPARE(nearby().getByDid(QStringLiteral("d2"))->fingerprint, QStringLiteral("F3"));
        QVERIFY(!nearby().getByDid(QStringLiteral("none")));

        // Removal by did or fingerprint, from the list and the history.
        nearby().removeDevice(device(QStringLiteral("F3"), QStringLiteral("d2")));
        nearby().removeDevice(device(QStringLiteral("F1")));
        QCOMPARE(nearby().state().devices.size(), 2);
        QCOMPARE(m_service->getDevices().size(), 2);
    }

    void clipboardPeers()
    {
        nearby().registerDevice(device(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("10.0.0.1")));
        nearby().registerDevice(device(QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("10.0.0.1")));
        nearby().registerDevice(device(QStringLiteral("C"), std::nullopt, QStringLiteral("10.0.0.3")));
        nearby().registerDevice(device(QString(), QStringLiteral("e"), QStringLiteral("10.0.0.5")));
        nearby().clearFoundDevices();
        nearby().registerDevice(device(QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("10.0.0.1")));
        const QList<Device> peers = nearby().getDevices();
        // No did: left out; same address: only the online one; empty
        // fingerprint: offline.
        QCOMPARE(peers.size(), 2);
        QCOMPARE(peers[0].did, QStringLiteral("b"));
        QCOMPARE(peers[0].state, kDeviceOnline);
        QCOMPARE(peers[1].did, QStringLiteral("e"));
        QCOMPARE(peers[1].state, kDeviceOffline);
    }

    void ranking_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("wifi first") << QStringList{"10.0.0.1", "192.168.1.20", "172.16.0.5"} << "192.168.1.20"
                                    << QStringList{"192.168.1.20", "172.16.0.5", "10.0.0.1"};
        QTest::newRow("gateway-like wifi is not preferred") << QStringList{"10.1.2.3"} << "192.168.0.1"
                                                            << QStringList{"10.1.2.3", "192.168.0.1"};
        QTest::newRow("no wifi: .1 last, order kept") << QStringList{"10.0.0.1", "10.0.0.9", "10.0.1.1", "10.0.0.4"}
                                                      << QString() << QStringList{"10.0.0.9", "10.0.0.4", "10.0.0.1", "10.0.1.1"};
        QTest::newRow("wifi alone") << QStringList() << "192.168.1.20" << QStringList{"192.168.1.20"};
    }

    void ranking()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QString, primary);
        QFETCH(QStringList, expected);
        QCOMPARE(rankIpAddresses(addresses, primary.isEmpty() ? std::nullopt : std::optional<QString>(primary)), expected);
    }
};

QTEST_GUILESS_MAIN(TestNearbyState)
#include "tst_nearby_state.moc"
