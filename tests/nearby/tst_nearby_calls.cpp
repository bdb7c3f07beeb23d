// What this device calls because of what others told it: the presence watch
// (which devices it asks, how its asks are spread, how a device goes off the
// online set and comes back) and the asks of the devices of the history
// (paced, each ended by its time-outs, an endpoint once in a while). The
// devices are played on loopback addresses by servers of the test's own.

#include "core/identity/device_info.h"
#include "core/settings/persistence_service.h"
#include "core/util/monotonic_clock.h"
#include "nearby/api_route.h"
#include "nearby/discovery/multicast_service.h"
#include "nearby/discovery/presence_watch.h"
#include "nearby/http/http_router.h"
#include "nearby/http/http_server.h"
#include "nearby/server/server_notifier.h"
#include "support/await_future.h"
#include "support/test_env.h"
#include "support/wait.h"

#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace kvr;
using kvr::test::await;
using kvr::test::waitUntil;

namespace {

// A device's server on an address of its own: answers `info` as the device
// (did, fingerprint), and `register` likewise; counts what it was asked.
class PlayedDevice {
public:
    PlayedDevice(QString ip, QString did, QString fingerprint)
        : m_ip(std::move(ip)), m_did(std::move(did)), m_fingerprint(std::move(fingerprint))
    {}
    ~PlayedDevice() { stop(); }

    void start()
    {
        HttpServerConfig config;
        config.host = m_ip;
        config.port = m_port;
        HttpRouter router;
        const auto answer = [this](const HttpServerRequest &) {
            m_askedAt << monotonicMs();
            return QtFuture::makeReadyFuture(HttpServerResponse::json(200,
                                                                      QJsonObject{{"alias", m_did},
                                                                                  {"version", "2.0"},
                                                                                  {"deviceType", "desktop"},
                                                                                  {"fingerprint", m_fingerprint},
                                                                                  {"did", m_did},
                                                                                  {"download", false}}));
        };
        router.get(apiRouteV2Path(ApiRoute::info), answer);
        router.post(apiRouteV2Path(ApiRoute::register_), answer);
        m_server = await(HttpServer::start(config, router));
        m_port = m_server->port();
    }
    void stop()
    {
        if (m_server)
            await(m_server->close());
        m_server.reset();
    }

    Device record() const
    {
        Device d;
        d.did = m_did;
        d.fingerprint = m_fingerprint;
        d.alias = m_did;
        d.ip = m_ip;
        d.port = m_port;
        d.version = QStringLiteral("2.0");
        return d;
    }
    qsizetype asked() const { return m_askedAt.size(); }
    const QList<qint64> &askedAt() const { return m_askedAt; }

private:
    QString m_ip, m_did, m_fingerprint;
    quint16 m_port = 0;
    std::shared_ptr<HttpServer> m_server;
    QList<qint64> m_askedAt; // monotonic
};

// An endpoint that lets connections in and never answers (a server that
// hangs, or an address where a forged record points); counts them.
class SilentEndpoint {
public:
    explicit SilentEndpoint(const QString &ip)
    {
        m_server.listen(QHostAddress(ip), 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_connectedAt << monotonicMs();
                Q_UNUSED(socket); // kept open (the server is its parent) and never answered
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    qsizetype connections() const { return m_connectedAt.size(); }
    const QList<qint64> &connectedAt() const { return m_connectedAt; }

private:
    QTcpServer m_server;
    QList<qint64> m_connectedAt;
};

Device recordAt(const QString &ip, quint16 port, const QString &id)
{
    Device d;
    d.did = id;
    d.fingerprint = QStringLiteral("FP-") + id;
    d.alias = id;
    d.ip = ip;
    d.port = port;
    d.version = QStringLiteral("2.0");
    return d;
}

// The list the watch looks after: records by fingerprint, which are online,
// and what the watch did to them.
struct WatchedList {
    QHash<QString, Device> devices;
    QSet<QString> online;
    QStringList away, back;
    std::function<bool(const QString &)> mayCall = [](const QString &) { return true; };

    void add(const Device &device, bool isOnline = true)
    {
        devices.insert(device.fingerprint, device);
        if (isOnline)
            online.insert(device.fingerprint);
    }
    PresenceWatch::Hooks hooks()
    {
        PresenceWatch::Hooks h;
        h.online = [this] {
            QList<Device> list;
            for (const QString &fingerprint : std::as_const(online))
                list << devices.value(fingerprint);
            return list;
        };
        h.find = [this](const QString &fingerprint) -> std::optional<Device> {
            if (!devices.contains(fingerprint))
                return std::nullopt;
            return devices.value(fingerprint);
        };
        h.away = [this](const QString &fingerprint) {
            online.remove(fingerprint);
            away << fingerprint;
        };
        h.back = [this](const QString &fingerprint) {
            online.insert(fingerprint);
            back << fingerprint;
        };
        h.mayCall = [this](const QString &address) { return mayCall(address); };
        return h;
    }
};

} // namespace

class TestNearbyCalls : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> m_home;
    std::shared_ptr<PersistenceService> m_service;
    std::unique_ptr<Container> m_container;
    std::chrono::milliseconds m_interval{};

    Container &c() { return *m_container; }
    void makeContainer()
    {
        m_container = std::make_unique<Container>(std::vector<Container::Override>{
            overrideWith(persistenceProvider, m_service),
            overrideWith(deviceRawInfoProvider,
                         DeviceInfoResult{QStringLiteral("did-here"), DeviceType::desktop, {}, {}})});
    }

private slots:
    void initTestCase() { m_interval = PresenceWatch::interval; }

    void init()
    {
        m_home = std::make_unique<test::IsolatedHome>();
        PersistenceService::resetForTests();
        m_service = PersistenceService::initialize();
        makeContainer();
    }
    void cleanup()
    {
        PresenceWatch::interval = m_interval;
        if (c().read(serverProvider).state())
            await(c().read(serverProvider).stopServer());
        m_container.reset();
        m_service.reset();
        PersistenceService::resetForTests();
        m_home.reset();
    }

    // A device whose link went down for a while is taken off the online set
    // (here its server quits: the connection is refused), and as soon as it
    // answers as itself again, it is back, without registering anew.
    void aDeviceTakenOffIsBackAsSoonAsItAnswers()
    {
        PresenceWatch::interval = std::chrono::milliseconds(300);
        PlayedDevice device(QStringLiteral("127.0.0.21"), QStringLiteral("d1"), QStringLiteral("F1"));
        device.start();
        WatchedList list;
        list.add(device.record());
        PresenceWatch watch(c(), list.hooks());
        watch.seen(QStringLiteral("F1"), true);
        QVERIFY(waitUntil([&] { return device.asked() >= 2; }));
        QVERIFY(list.away.isEmpty());

        device.stop();
        QVERIFY(waitUntil([&] { return list.away == QStringList{QStringLiteral("F1")}; }));
        QVERIFY(!list.online.contains(QStringLiteral("F1")));
        device.start();
        QVERIFY(waitUntil([&] { return list.back == QStringList{QStringLiteral("F1")}; }));
        QVERIFY(list.online.contains(QStringLiteral("F1")));
        QCOMPARE(list.away, QStringList{QStringLiteral("F1")});
    }

    // What others announce makes the watch ask nobody: a device known by
    // datagrams alone (its source address anyone can forge) is never asked,
    // one endpoint is asked once a round for all the devices listed there,
    // and an address whose allowance is spent is not asked (which is no
    // miss: the device stays online).
    void onlyDevicesThatAnsweredAreAskedOnceForAllTheirIds()
    {
        PresenceWatch::interval = std::chrono::milliseconds(200);
        PlayedDevice real(QStringLiteral("127.0.0.31"), QStringLiteral("d1"), QStringLiteral("F1"));
        real.start();
        SilentEndpoint forged(QStringLiteral("127.0.0.32"));
        SilentEndpoint spent(QStringLiteral("127.0.0.33"));
        WatchedList list;
        list.mayCall = [](const QString &address) { return address != QLatin1String("127.0.0.33"); };
        PresenceWatch watch(c(), list.hooks());
        // The real device, and four older ids heard at its endpoint over connections.
        QStringList olderIds;
        list.add(real.record());
        watch.seen(QStringLiteral("F1"), true);
        for (int i = 0; i < 4; ++i) {
            Device older = real.record();
            older.did = QStringLiteral("old%1").arg(i);
            older.fingerprint = QStringLiteral("OLD%1").arg(i);
            list.add(older);
            watch.seen(older.fingerprint, true);
            olderIds << older.fingerprint;
        }
        // Forty ids announced from an address where nobody serves.
        for (int i = 0; i < 40; ++i) {
            list.add(recordAt(QStringLiteral("127.0.0.32"), forged.port(), QStringLiteral("forged%1").arg(i)));
            watch.seen(QStringLiteral("FP-forged%1").arg(i), false);
        }
        const Device quiet = recordAt(QStringLiteral("127.0.0.33"), spent.port(), QStringLiteral("quiet"));
        list.add(quiet);
        watch.seen(quiet.fingerprint, true);

        const qint64 start = monotonicMs();
        // The older ids answer as someone else: they go, the real one stays.
        QVERIFY(waitUntil([&] { return list.away.size() == olderIds.size() && real.asked() >= 5; }));
        const qint64 elapsed = monotonicMs() - start;
        std::sort(list.away.begin(), list.away.end());
        QCOMPARE(list.away, olderIds);
        QVERIFY(list.online.contains(QStringLiteral("F1")));
        QVERIFY2(real.asked() <= elapsed / PresenceWatch::interval.count() + 1,
                 qPrintable(QStringLiteral("%1 asks in %2 ms").arg(real.asked()).arg(elapsed)));
        QCOMPARE(forged.connections(), 0);
        QCOMPARE(spent.connections(), 0);
        QVERIFY(list.online.contains(quiet.fingerprint));
    }

    // The asks of a round are spread over the interval, not made in a burst;
    // a device heard from over a connection since the last round is not
    // asked.
    void asksAreSpreadAndTheHeardAreNotAsked()
    {
        PresenceWatch::interval = std::chrono::milliseconds(1000);
        WatchedList list;
        std::vector<std::unique_ptr<PlayedDevice>> devices;
        for (int i = 0; i < 10; ++i) {
            devices.push_back(std::make_unique<PlayedDevice>(
                QStringLiteral("127.0.0.%1").arg(40 + i), QStringLiteral("d%1").arg(i), QStringLiteral("F%1").arg(i)));
            devices.back()->start();
            list.add(devices.back()->record());
        }
        PlayedDevice talking(QStringLiteral("127.0.0.60"), QStringLiteral("talks"), QStringLiteral("TALKS"));
        talking.start();
        list.add(talking.record());
        PresenceWatch watch(c(), list.hooks());
        for (const auto &device : devices)
            watch.seen(device->record().fingerprint, true);
        watch.seen(QStringLiteral("TALKS"), true);
        // It speaks to this device now and then, as a peer sending texts does.
        QTimer talk;
        QObject::connect(&talk, &QTimer::timeout, &talk, [&] { watch.heard(QStringLiteral("TALKS")); });
        talk.start(100);

        QVERIFY(waitUntil([&] {
            return std::all_of(devices.begin(), devices.end(), [](const auto &d) { return d->asked() >= 2; });
        }));
        QList<qint64> firstAsks;
        for (const auto &device : devices)
            firstAsks << device->askedAt().first();
        const auto [earliest, latest] = std::minmax_element(firstAsks.begin(), firstAsks.end());
        QVERIFY2(*latest - *earliest >= PresenceWatch::interval.count() / 2,
                 qPrintable(QStringLiteral("one round's asks within %1 ms").arg(*latest - *earliest)));
        QCOMPARE(talking.asked(), 0);
        QVERIFY(list.away.isEmpty());
    }

    // The devices of the history are asked where they were last seen, at the
    // server's start: one at a time, kAskPaceMs apart, a few at once, each
    // ended by the call-back client's time-outs (endpoints that let the
    // connection in and never answer hold their places only for a while).
    // A second ask right after (⟳ soon after the start) asks nobody twice and
    // drops nobody not yet asked; an endpoint is asked again once
    // kAskSpacingMs have passed since its last ask began.
    void theKnownDevicesAreAskedPacedAndEachOnceInAWhile()
    {
        constexpr int kKnown = 12;
        std::vector<std::unique_ptr<SilentEndpoint>> endpoints;
        for (int i = 0; i < kKnown; ++i) {
            endpoints.push_back(std::make_unique<SilentEndpoint>(QStringLiteral("127.0.1.%1").arg(10 + i)));
            m_service->setDevice(recordAt(QStringLiteral("127.0.1.%1").arg(10 + i), endpoints.back()->port(),
                                          QStringLiteral("known%1").arg(i)));
        }
        makeContainer();
        QVERIFY(await(c().read(serverProvider).startServer(QStringLiteral("Here"), false, 0)));
        c().read(multicastProvider)->askKnownDevices(); // a rescan right after
        const auto askedTimes = [&](qsizetype times) {
            return std::all_of(endpoints.begin(), endpoints.end(),
                               [times](const auto &e) { return e->connections() >= times; });
        };
        QVERIFY(waitUntil([&] { return askedTimes(1); }));
        QList<qint64> starts;
        for (const auto &e : endpoints) {
            QCOMPARE(e->connections(), 1);
            starts << e->connectedAt().first();
        }
        std::sort(starts.begin(), starts.end());
        // Without pacing, the first few would all start at once.
        QVERIFY2(starts[5] - starts[0] >= 4 * MulticastService::kAskPaceMs,
                 qPrintable(QStringLiteral("the first six asks within %1 ms").arg(starts[5] - starts[0])));

        // Within the spacing nobody is asked again; once it passed, each is.
        c().read(multicastProvider)->askKnownDevices();
        QVERIFY(waitUntil([&] { return monotonicMs() - starts.last() >= MulticastService::kAskSpacingMs; },
                          MulticastService::kAskSpacingMs + test::kWaitMs));
        for (const auto &e : endpoints)
            QCOMPARE(e->connections(), 1);
        c().read(multicastProvider)->askKnownDevices();
        QVERIFY(waitUntil([&] { return askedTimes(2); }));
    }
};

QTEST_GUILESS_MAIN(TestNearbyCalls)
#include "tst_nearby_calls.moc"
