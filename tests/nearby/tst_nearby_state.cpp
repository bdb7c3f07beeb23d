#include "cloud/account/cloud_devices_notifier.h"
#include "core/identity/device_info.h"
#include "core/settings/persistence_service.h"
#include "core/util/exit_now.h"
#include "nearby/chat/unify_message_provider.h"
#include "nearby/clipboard/device_setting_notifier.h"
#include "core/logging/in_app_logs.h"
#include "nearby/discovery/multicast_service.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/http/http_client_set.h"
#include "nearby/network/network_state.h"
#include "nearby/network/network_state_notifier.h"
#include "model/nearby/peer_bounds.h"
#include "support/await_future.h"
#include "support/log_watch.h"
#include "support/test_env.h"
#include "support/wait.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <sys/stat.h>

#include <QTest>

using namespace kvr;
using kvr::test::await;

namespace {

Device device(const QString &fp, std::optional<QString> did = std::nullopt,
              const QString &ip = QStringLiteral("10.0.0.1"))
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

// A server on loopback that answers every request with {} and keeps its
// connections alive; counts the connections it took.
class KeepAliveServer {
public:
    KeepAliveServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_connections;
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer] {
                    buffer->append(socket->readAll());
                    for (qsizetype end; (end = buffer->indexOf("\r\n\r\n")) >= 0;) {
                        buffer->remove(0, end + 4);
                        socket->write(
                            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
                    }
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/x").arg(m_server.serverPort()); }
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    int m_connections = 0;
};

// The i-th of many addresses, one device each.
QString address(int i) { return QStringLiteral("10.1.%1.%2").arg(i / 250).arg(i % 250); }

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
            overrideWith(deviceRawInfoProvider,
                         DeviceInfoResult{QStringLiteral("sp_x"), DeviceType::desktop, {}, {}})});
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

        // A known did with a new fingerprint is refused: the known record,
        // the pinned fingerprint and the stored entry stay.
        await(nearby().registerDevice(device(QStringLiteral("F2"), QStringLiteral("d2"))));
        Device impostor = device(QStringLiteral("F3"), QStringLiteral("d2"), QStringLiteral("10.0.0.66"));
        QVERIFY_THROWS_EXCEPTION(DeviceConflictError, await(nearby().registerDevice(impostor)));
        QCOMPARE(keys(nearby().state()), (QStringList{QStringLiteral("F1"), QStringLiteral("d2")}));
        QCOMPARE(nearby().state().devices.last().device.fingerprint, QStringLiteral("F2"));
        QCOMPARE(nearby().state().devices.last().device.ip, QStringLiteral("10.0.0.1"));
        QVERIFY(!nearby().state().onlineFPs.contains(QStringLiteral("F3")));
        // Also when the known record is kept under its fingerprint.
        QVERIFY_THROWS_EXCEPTION(DeviceConflictError,
                                 await(nearby().registerDevice(device(QStringLiteral("F9"), QStringLiteral("d1")))));
        QCOMPARE(nearby().getByDid(QStringLiteral("d1"))->fingerprint, QStringLiteral("F1"));
        for (const Device &stored : m_service->getDevices())
            QVERIFY(stored.fingerprint != QStringLiteral("F3") && stored.fingerprint != QStringLiteral("F9"));
        // A device that lost its fingerprint-less record may name one.
        await(nearby().registerDevice(device(QString(), QStringLiteral("d5"))));
        await(nearby().registerDevice(device(QStringLiteral("F5"), QStringLiteral("d5"))));
        QCOMPARE(nearby().getByDid(QStringLiteral("d5"))->fingerprint, QStringLiteral("F5"));
        nearby().removeDevice(device(QStringLiteral("F5"), QStringLiteral("d5")));

        // Peers without fingerprint or did are kept apart by address.
        nearby().registerDevice(device(QString(), std::nullopt, QStringLiteral("10.0.0.7")));
        nearby().registerDevice(device(QString(), std::nullopt, QStringLiteral("10.0.0.8")));
        QCOMPARE(nearby().state().devices.size(), 4);

        QCOMPARE(nearby().getByDid(QStringLiteral("d2"))->fingerprint, QStringLiteral("F2"));
        QVERIFY(!nearby().getByDid(QStringLiteral("none")));

        // Removal by did or fingerprint, from the list and the history.
        nearby().removeDevice(device(QStringLiteral("F2"), QStringLiteral("d2")));
        nearby().removeDevice(device(QStringLiteral("F1")));
        QCOMPARE(nearby().state().devices.size(), 2);
        QCOMPARE(m_service->getDevices().size(), 2);
    }

    // Any number of peers, from announcements or requests: the list and the
    // history keep the newest kMaxKnownDevices, announcements are never
    // stored, and one more device costs the same however many came before.
    void knownDevicesAreBounded()
    {
        const int total = 3000;
        QElapsedTimer timer;
        timer.start();
        QFuture<void> saved;
        for (int i = 0; i < total; ++i) {
            const QString n = QString::number(i);
            saved = nearby().registerDevice(device(QStringLiteral("F") + n, QStringLiteral("d") + n, address(i)));
        }
        await(saved);
        // Thousands of devices, each stored, take well under the time that
        // one re-written history per device took.
        QVERIFY2(timer.elapsed() < 5000 * test::kTimeScale, qPrintable(QString::number(timer.elapsed())));
        const auto &s = nearby().state();
        QCOMPARE(s.devices.size(), kMaxKnownDevices);
        QCOMPARE(s.devices.first().key, QStringLiteral("d%1").arg(total - kMaxKnownDevices));
        QCOMPARE(s.onlineFPs.size(), kMaxKnownDevices);
        QVERIFY(!nearby().getByDid(QStringLiteral("d0")));
        QCOMPARE(nearby().getByDid(QStringLiteral("d2999"))->fingerprint, QStringLiteral("F2999"));
        const QList<Device> stored = m_service->getDevices();
        QCOMPARE(stored.size(), kMaxKnownDevices);
        QCOMPARE(stored.first().did, QStringLiteral("d%1").arg(total - kMaxKnownDevices));
        QCOMPARE(m_service->store().getStringList(QStringLiteral("cv_device_history"))->size(), kMaxKnownDevices);

        // Announced devices join the list, not the history.
        for (int i = 0; i < 50; ++i) {
            const QString n = QString::number(i);
            nearby().registerDevice(device(QStringLiteral("U") + n, QStringLiteral("u") + n, address(5000 + i)),
                                    NearbyDevicesNotifier::Source::announcement);
        }
        QVERIFY(nearby().getByDid(QStringLiteral("u49")));
        // A known device stored again: its save comes after any that the
        // announcements asked for.
        await(nearby().registerDevice(stored.last()));
        QVERIFY(m_service->getDevices() == stored);
    }

    // However many newcomers arrive, a device the user cares for keeps its
    // place in the list and the stored history, and its did cannot be
    // claimed anew with another fingerprint; newcomers from one address push
    // out only each other.
    void keptDevicesOutlastNewcomers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("kept");
        QTest::newRow("stranger") << "stranger" << false;
        QTest::newRow("clipboard allowed") << "allowed" << true;
        QTest::newRow("clipboard refused") << "refused" << false;
        QTest::newRow("sent a file") << "sentTo" << true;
        QTest::newRow("only received from") << "receivedFrom" << false;
    }
    void keptDevicesOutlastNewcomers()
    {
        QFETCH(QString, kind);
        QFETCH(bool, kept);
        const Device d = device(QStringLiteral("F-D"), QStringLiteral("did-d"), QStringLiteral("10.0.9.9"));
        await(nearby().registerDevice(d));
        const QDateTime now = QDateTime::currentDateTime();
        if (kind == QLatin1String("allowed") || kind == QLatin1String("refused"))
            m_container->read(deviceSettingProvider).enableDeviceSyncClipboard(d.did, kind == QLatin1String("allowed"));
        if (kind == QLatin1String("sentTo"))
            m_container->read(unifyMessageProvider)
                .putSendEntry(SendHistoryEntry{"s1", "a.txt", FileType::text, std::nullopt, 4, "D", d.did, now});
        if (kind == QLatin1String("receivedFrom"))
            m_container->read(unifyMessageProvider)
                .putReceiveEntry(ReceiveHistoryEntry{"r1", "b.txt", FileType::text, std::nullopt, std::nullopt, false,
                                                     4, "D", d.did, now});

        // 300 from 60 addresses, then 300 from one address.
        QFuture<void> saved;
        for (int i = 0; i < 300; ++i) {
            const QString n = QString::number(i);
            saved = nearby().registerDevice(device(QStringLiteral("F") + n, QStringLiteral("d") + n, address(i % 60)));
        }
        for (int i = 0; i < 300; ++i) {
            const QString n = QString::number(i);
            saved = nearby().registerDevice(
                device(QStringLiteral("G") + n, QStringLiteral("g") + n, QStringLiteral("10.0.3.3")));
        }
        await(saved);

        const auto &s = nearby().state();
        QCOMPARE(s.devices.size(), kMaxKnownDevices);
        QHash<QString, int> perAddress;
        for (const auto &e : s.devices)
            ++perAddress[e.device.ip];
        QCOMPARE(perAddress.value(QStringLiteral("10.0.3.3")), kMaxDevicesPerAddress);
        QCOMPARE(*std::max_element(perAddress.cbegin(), perAddress.cend()), kMaxDevicesPerAddress);
        QCOMPARE(nearby().getByDid(QStringLiteral("g299"))->ip, QStringLiteral("10.0.3.3"));
        QCOMPARE(nearby().getByDid(QStringLiteral("did-d")).has_value(), kept);
        const QList<Device> stored = m_service->getDevices();
        QCOMPARE(stored.size(), kMaxKnownDevices);
        QCOMPARE(std::count_if(stored.cbegin(), stored.cend(), [&](const Device &x) { return x.did == d.did; }),
                 kept ? 1 : 0);
        QCOMPARE(std::count_if(stored.cbegin(), stored.cend(), [](const Device &x) { return x.ip == "10.0.3.3"; }),
                 kMaxDevicesPerAddress);

        // Its did, named with another fingerprint from a newcomer's address.
        const Device impostor = device(QStringLiteral("F-EVIL"), QStringLiteral("did-d"), address(7));
        if (kept) {
            QVERIFY_THROWS_EXCEPTION(DeviceConflictError, await(nearby().registerDevice(impostor)));
            QCOMPARE(nearby().getByDid(QStringLiteral("did-d"))->fingerprint, QStringLiteral("F-D"));
        } else {
            await(nearby().registerDevice(impostor)); // a stranger gone from the list is a stranger again
        }
    }

    // A device moved without proof (nothing answers where it was, nothing
    // proves it where it is) holds on to no more than it had: one the user
    // allowed stays kept, its permission suspended, however many newcomers
    // arrive; a stranger is one more stranger and makes room for them, so
    // that such moves cannot fill the list with devices nobody can push out.
    void anUnprovenMoveKeepsOnlyWhatWasKept_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::newRow("stranger") << false;
        QTest::newRow("clipboard allowed") << true;
    }
    void anUnprovenMoveKeepsOnlyWhatWasKept()
    {
        QFETCH(bool, allowed);
        auto &permissions = m_container->read(deviceSettingProvider);
        // Known at an address of loopback where nothing listens on its port.
        Device d = device(QStringLiteral("F-D"), QStringLiteral("did-d"), QStringLiteral("127.0.0.9"));
        d.port = 9;
        await(nearby().registerDevice(d));
        if (allowed)
            await(permissions.enableDeviceSyncClipboard(d.did, true));
        Device moved = d;
        moved.ip = QStringLiteral("127.0.0.10");
        await(nearby().registerDevice(moved));
        QCOMPARE(nearby().getByDid(QStringLiteral("did-d"))->ip, moved.ip);
        QCOMPARE(permissions.isSuspended(QStringLiteral("did-d")), allowed);
        QVERIFY(!await(permissions.isDeviceDidClipboardEnabled(d.did)));

        QFuture<void> saved;
        for (int i = 0; i < kMaxKnownDevices + 20; ++i) {
            const QString n = QString::number(i);
            saved = nearby().registerDevice(device(QStringLiteral("F") + n, QStringLiteral("d") + n, address(i % 60)));
        }
        await(saved);
        QCOMPARE(nearby().state().devices.size(), kMaxKnownDevices);
        QCOMPARE(nearby().getByDid(QStringLiteral("did-d")).has_value(), allowed);
        QVERIFY(nearby().getByDid(QStringLiteral("d%1").arg(kMaxKnownDevices + 19)));
    }

    // When every device a newcomer would push out is kept, the newcomer is refused.
    void aNewcomerWithoutRoomIsRefused()
    {
        for (int i = 0; i < kMaxDevicesPerAddress; ++i) {
            const QString n = QString::number(i);
            await(nearby().registerDevice(
                device(QStringLiteral("K") + n, QStringLiteral("k") + n, QStringLiteral("10.0.4.4"))));
            m_container->read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("k") + n, true);
        }
        QVERIFY_THROWS_EXCEPTION(DeviceConflictError,
                                 await(nearby().registerDevice(
                                     device(QStringLiteral("N"), QStringLiteral("n"), QStringLiteral("10.0.4.4")))));
        QCOMPARE(nearby().state().devices.size(), kMaxDevicesPerAddress);
        QVERIFY(!nearby().getByDid(QStringLiteral("n")));
    }

    // A device that moves to an address already holding its share pushes out
    // the oldest device there that is not kept, as a newcomer would, in the
    // list and the stored history; when every device there is kept it stays
    // where it was.
    void aMoveKeepsThePerAddressBound()
    {
        const QString full = QStringLiteral("10.0.5.5");
        for (int i = 0; i < kMaxDevicesPerAddress; ++i) {
            const QString n = QString::number(i);
            await(nearby().registerDevice(device(QStringLiteral("F") + n, QStringLiteral("d") + n, full)));
        }
        const Device d = device(QStringLiteral("F-D"), QStringLiteral("did-d"), QStringLiteral("10.0.9.9"));
        await(nearby().registerDevice(d));
        const auto countAt = [](const QList<Device> &devices, const QString &ip) {
            return std::count_if(devices.cbegin(), devices.cend(), [&ip](const Device &x) { return x.ip == ip; });
        };
        const auto listed = [this] {
            QList<Device> list;
            for (const auto &e : nearby().state().devices)
                list << e.device;
            return list;
        };

        // Proven by its certificate, it moves there.
        Device moved = d;
        moved.ip = full;
        await(nearby().registerDevice(moved, NearbyDevicesNotifier::Source::connection, d.fingerprint));
        QCOMPARE(nearby().getByDid(QStringLiteral("did-d"))->ip, full);
        QCOMPARE(countAt(listed(), full), kMaxDevicesPerAddress);
        QVERIFY(!nearby().getByDid(QStringLiteral("d0")));
        QCOMPARE(countAt(m_service->getDevices(), full), kMaxDevicesPerAddress);

        const QString kept = QStringLiteral("10.0.6.6");
        for (int i = 0; i < kMaxDevicesPerAddress; ++i) {
            const QString n = QString::number(i);
            await(nearby().registerDevice(device(QStringLiteral("K") + n, QStringLiteral("k") + n, kept)));
            m_container->read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("k") + n, true);
        }
        moved.ip = kept;
        QVERIFY_THROWS_EXCEPTION(
            DeviceConflictError,
            await(nearby().registerDevice(moved, NearbyDevicesNotifier::Source::connection, d.fingerprint)));
        QCOMPARE(nearby().getByDid(QStringLiteral("did-d"))->ip, full);
        QCOMPARE(countAt(listed(), kept), kMaxDevicesPerAddress);
    }

    // A device first announced at a full address pushes out the oldest one
    // there from the list only (announcements change nothing stored); when
    // it then registers, the stored history still keeps no more than the
    // address's share, the newest.
    void announcedThenRegisteredKeepsTheStoredBound()
    {
        const QString full = QStringLiteral("10.0.7.7");
        for (int i = 0; i < kMaxDevicesPerAddress; ++i) {
            const QString n = QString::number(i);
            await(nearby().registerDevice(device(QStringLiteral("F") + n, QStringLiteral("d") + n, full)));
        }
        for (int i = 0; i < 4; ++i) {
            const Device later = device(QStringLiteral("L%1").arg(i), QStringLiteral("late%1").arg(i), full);
            await(nearby().registerDevice(later, NearbyDevicesNotifier::Source::announcement));
            await(nearby().registerDevice(later));
        }
        const QList<Device> stored = m_service->getDevices();
        QCOMPARE(std::count_if(stored.cbegin(), stored.cend(), [&](const Device &x) { return x.ip == full; }),
                 kMaxDevicesPerAddress);
        QVERIFY(std::any_of(stored.cbegin(), stored.cend(), [](const Device &x) { return x.did == "late3"; }));
        QVERIFY(std::none_of(stored.cbegin(), stored.cend(), [](const Device &x) { return x.did == "d0"; }));
    }

    // Registrations that arrive together (a register request, a scan answer
    // and a connect reply within one save) each get their answer, as their
    // callers chain it; one made from such an answer is answered too.
    void registrationsTogetherEachAnswered()
    {
        QObject context;
        QStringList answered;
        QList<QFuture<void>> chains;
        for (const QString n : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}) {
            chains << nearby()
                          .registerDevice(device(QStringLiteral("F") + n, QStringLiteral("d") + n))
                          .then(&context, [&answered, n] { answered << n; });
        }
        QFuture<void> nested;
        chains << nearby().registerDevice(device(QStringLiteral("F4"), QStringLiteral("d4"))).then(&context, [&] {
            answered << QStringLiteral("4");
            nested =
                nearby().registerDevice(device(QStringLiteral("F5"), QStringLiteral("d5"))).then(&context, [&answered] {
                    answered << QStringLiteral("5");
                });
        });
        for (const QFuture<void> &chain : std::as_const(chains)) {
            await(chain);
            QVERIFY(!chain.isCanceled());
        }
        await(nested);
        QCOMPARE(answered, (QStringList{"1", "2", "3", "4", "5"}));
        QCOMPARE(m_service->getDevices().size(), 5);
    }

    // A burst of registrations reaches the listeners (the connections list,
    // the screens) in one publication; readers of the state see each at
    // once. A device seen again as it is known publishes nothing. Each
    // device has an address of its own (one address holds only a few).
    void registrationsArePublishedTogether()
    {
        QSignalSpy published(&nearby(), &NotifierBase::stateChanged);
        for (int i = 0; i < 100; ++i) {
            const QString n = QString::number(i);
            nearby().registerDevice(device(QStringLiteral("F") + n, QStringLiteral("d") + n, address(i)),
                                    NearbyDevicesNotifier::Source::announcement);
            QCOMPARE(nearby().state().devices.size(), i + 1);
        }
        QCOMPARE(published.count(), 0);
        QTRY_COMPARE(published.count(), 1);
        QTest::qWait(NearbyDevicesNotifier::kPublishIntervalMs * 2);
        QCOMPARE(published.count(), 1);

        nearby().registerDevice(device(QStringLiteral("F7"), QStringLiteral("d7"), address(7)),
                                NearbyDevicesNotifier::Source::announcement);
        QTest::qWait(NearbyDevicesNotifier::kPublishIntervalMs * 2);
        QCOMPARE(published.count(), 1);
        // Later ones wait for the interval since the last publication; a
        // registration's future completes once it is published.
        QElapsedTimer sincePublished;
        sincePublished.start();
        const QFuture<void> registered =
            nearby().registerDevice(device(QStringLiteral("F100"), QStringLiteral("d100"), address(100)),
                                    NearbyDevicesNotifier::Source::announcement);
        QVERIFY(!registered.isFinished());
        await(registered);
        QCOMPARE(published.count(), 2);
        nearby().registerDevice(device(QStringLiteral("F101"), QStringLiteral("d101"), address(101)),
                                NearbyDevicesNotifier::Source::announcement);
        QTRY_COMPARE(published.count(), 3);
        QVERIFY(sincePublished.elapsed() >= NearbyDevicesNotifier::kPublishIntervalMs);
    }

    // A device stored as it is registers without writing the history again;
    // a changed one is written.
    void unchangedDeviceIsNotStoredAgain()
    {
        const QString settings = m_service->store().dir() + QStringLiteral("/settings.json");
        const auto written = [&] {
            struct stat st {};
            ::stat(QFile::encodeName(settings).constData(), &st);
            return std::pair(st.st_ino, st.st_mtim.tv_nsec);
        };
        Device d = device(QStringLiteral("FS"), QStringLiteral("ds"));
        await(nearby().registerDevice(d));
        const auto first = written();
        for (int i = 0; i < 3; ++i)
            await(nearby().registerDevice(d));
        QTest::qWait(300);
        QCOMPARE(written(), first);
        d.alias = QStringLiteral("renamed");
        await(nearby().registerDevice(d));
        QVERIFY(written() != first);
        QCOMPARE(m_service->getDevices().last().alias, QStringLiteral("renamed"));
        // A fresh start knows what the history holds.
        makeContainer();
        const auto again = written();
        await(nearby().registerDevice(d));
        QCOMPARE(written(), again);
    }

    // A history save still waiting for others to write with it when the
    // program quits (the tray's quit, a terminate signal) is written before
    // the process ends.
    void dueSaveIsWrittenAtExit()
    {
        const QString settings = m_service->store().dir() + QStringLiteral("/settings.json");
        const auto stored = [&] {
            QFile file(settings);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("FP-DUE-AT-EXIT");
        };
        const QFuture<void> saved =
            nearby().registerDevice(device(QStringLiteral("FP-DUE-AT-EXIT"), QStringLiteral("d-due")));
        QVERIFY(!saved.isFinished());
        QVERIFY(!stored());
        runExitHooks();
        QVERIFY(stored());
        QTRY_VERIFY(saved.isFinished());
    }

    // A history written before the bounds (thousands of entries, a
    // megabyte-long alias) is cut down once at start.
    void oversizedHistoryIsCompactedAtStart()
    {
        Device huge = device(QStringLiteral("FH"), QStringLiteral("dh"));
        huge.alias = QString(1 << 20, QLatin1Char('A'));
        huge.allIps = QStringList(100, QStringLiteral("10.0.0.9"));
        QStringList texts;
        texts << QString::fromUtf8(toJsonText(huge));
        for (int i = 0; i < 400; ++i)
            texts << QString::fromUtf8(toJsonText(device(QStringLiteral("G%1").arg(i))));
        texts.insert(350, QString::fromUtf8(toJsonText(huge)));
        m_service->store().setStringList(QStringLiteral("cv_device_history"), texts);
        m_service = PersistenceService::initialize();
        const QStringList stored = *m_service->store().getStringList(QStringLiteral("cv_device_history"));
        QCOMPARE(stored.size(), kMaxKnownDevices);
        const QList<Device> devices = m_service->getDevices();
        QCOMPARE(devices.last().fingerprint, QStringLiteral("G399"));
        const auto kept = std::find_if(devices.begin(), devices.end(), [](const Device &d) { return d.did; });
        QVERIFY(kept != devices.end());
        QCOMPARE(kept->alias.size(), kMaxPeerNameLength);
        QCOMPARE(kept->allIps->size(), kMaxPeerAddresses);
        QVERIFY(QFileInfo(m_service->store().dir() + QStringLiteral("/settings.json")).size() < 200 * 1024);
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

    // The announcement at the start, before the first reading of the
    // addresses, names them, and that reading announces nothing more. When
    // they change, the connections the peer clients keep alive close (one
    // from an address gone would swallow the next request), all of them gone
    // too (a cable out, Wi-Fi lost); and when they come back, this device
    // announces itself again, though they are the ones it had and named
    // (peers took it for gone meanwhile).
    void addressChangesCloseKeptConnectionsAndAreAnnounced()
    {
        QStringList addresses{QStringLiteral("10.9.0.1")};
        NetworkStateNotifier::setAddressReader([&addresses] { return addresses; });
        NetworkStateNotifier::setTickInterval(std::chrono::milliseconds(300));
        MulticastService::setAnnouncementDelays({10});
        const auto restore = qScopeGuard([] {
            NetworkStateNotifier::setAddressReader({});
            NetworkStateNotifier::setTickInterval(std::chrono::milliseconds(5000));
            MulticastService::setAnnouncementDelays({100, 500, 2000});
        });
        test::LogWatch log;
        makeContainer();
        auto &network = m_container->read(networkStateProvider);
        auto &multicast = *m_container->read(multicastProvider);
        QCOMPARE(multicast.ownAnnouncement(true).allIps, addresses);
        const auto announcements = [&] {
            const auto &logs = m_container->read(discoveryLogsProvider).state();
            return std::count_if(logs.begin(), logs.end(),
                                 [](const LogEntry &e) { return e.log == QLatin1String("[ANNOUNCE/UDP]"); });
        };
        multicast.sendAnnouncement(); // the start's
        QVERIFY(test::waitUntil([&] { return log.seen(QStringLiteral("These addresses were announced already")); }));
        QCOMPARE(network.state().localIps, addresses);
        QCOMPARE(announcements(), 1);

        KeepAliveServer server;
        const auto client = m_container->read(httpClientsProvider).state().messageClient;
        await(client->get(server.url()));
        await(client->get(server.url()));
        QCOMPARE(server.connections(), 1);

        addresses.clear(); // the link goes down
        QVERIFY(test::waitUntil([&] { return network.state().localIps.isEmpty(); }));
        await(client->get(server.url()));
        QCOMPARE(server.connections(), 2);

        addresses = QStringList{QStringLiteral("10.9.0.1")}; // and comes back
        QVERIFY(test::waitUntil([&] { return announcements() == 2; }));
        QCOMPARE(network.state().localIps, addresses);
        await(client->get(server.url()));
        QCOMPARE(server.connections(), 3);
    }

    void ranking_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("wifi first") << QStringList{"10.0.0.1", "192.168.1.20", "172.16.0.5"} << "192.168.1.20"
                                    << QStringList{"192.168.1.20", "172.16.0.5", "10.0.0.1"};
        QTest::newRow("gateway-like wifi is not preferred")
            << QStringList{"10.1.2.3"} << "192.168.0.1" << QStringList{"10.1.2.3", "192.168.0.1"};
        QTest::newRow("no wifi: .1 last, order kept")
            << QStringList{"10.0.0.1", "10.0.0.9", "10.0.1.1", "10.0.0.4"} << QString()
            << QStringList{"10.0.0.9", "10.0.0.4", "10.0.0.1", "10.0.1.1"};
        QTest::newRow("wifi alone") << QStringList() << "192.168.1.20" << QStringList{"192.168.1.20"};
    }

    void ranking()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QString, primary);
        QFETCH(QStringList, expected);
        QCOMPARE(rankIpAddresses(addresses, primary.isEmpty() ? std::nullopt : std::optional<QString>(primary)),
                 expected);
    }
};

QTEST_GUILESS_MAIN(TestNearbyState)
#include "tst_nearby_state.moc"
