/*
 * Runs the app's LAN server inside a dependency container and checks it from the outside through
 * real loopback requests and from the inside through the container's state. The init slot builds
 * an isolated home, persistence, the container and a running server, and leaves the bound port in
 * m_port; the cleanup slot takes them down in reverse. Table rows hold placeholders because
 * fingerprint, token and own record exist only once that server is up, so they are filled in just
 * before a request goes out. The other tests follow side effects: the nearby list, the logs, the
 * device's own record, announcement rounds and address probing.
 */
#include "core/identity/device_info.h"
#include "core/identity/security_notifier.h"
#include "core/logging/in_app_logs.h"
#include "core/settings/persistence_service.h"
#include "core/settings/settings_notifier.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/multicast_service.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/http/http_client_set.h"
#include "nearby/model/connect_dto.h"
#include "nearby/server/server_notifier.h"
#include "support/test_env.h"
#include "support/test_hosts.h"

#include <QJsonDocument>
#include <QTest>

#include "support/await_future.h"

using namespace kvr;
using kvr::test::await;

namespace {

// Common shape for a success and an error answer, so a test can compare a 412 the same way as a
// 200. The content type stays empty for an answer that arrived as an HttpError.
struct Reply {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

} // namespace

// Qt Test calls init and cleanup around each test function and around each data row, so a row
// cannot see peers, logs or settings left by the row before it.
class TestLanServer : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so even without cleanup the container goes before
    // the home directory it works in.
    std::unique_ptr<test::IsolatedHome> m_home;
    std::unique_ptr<Container> m_container;
    int m_port = 0;

    // Valid only between init and cleanup; outside that span the pointer is null.
    Container &c() { return *m_container; }
    QString fingerprint() { return c().read(securityProvider).state().certificateHash; }

    // Sends one request to the server and waits for the answer. The scheme is fixed to http, so it
    // fits the server as init starts it, not one restarted with https. m_port is set only in init,
    // so a test that restarts the server would have to update it before calling this.
    Reply call(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {})
    {
        HttpRequest r;
        r.method = method;
        // The path goes in last, so a percent escape inside it is not taken for a marker by a
        // later arg().
        r.url = QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery);
        r.body = body;
        try {
            const auto response = await(c().read(httpClientsProvider).state().messageClient->send(r));
            return {response.status, response.header("content-type"), response.body};
        } catch (const HttpError &e) {
            // The client reports an error status by throwing. The status and body are carried over
            // so that rows expecting 400, 403, 404, 412 or 500 can check them.
            return {e.status(), {}, e.body()};
        }
    }

    // A complete register body in which only the fingerprint varies. Its allIps entry differs on
    // purpose from the loopback address the request really comes from, which lets a test tell the
    // two apart.
    QByteArray registerBody(const QString &fp)
    {
        return QStringLiteral(R"({"did":"sp_peer","alias":"Peer","version":"2.0","deviceModel":"Linux",)"
                              R"("deviceType":"desktop","fingerprint":"%1","port":4000,"protocol":"http",)"
                              R"("download":false,"allIps":["10.0.0.9"]})")
            .arg(fp)
            .toUtf8();
    }

private slots:
    void init()
    {
        // The home must be in place before persistence is initialized, and the earlier persistence
        // instance dropped, or settings from another test would be read.
        m_home = std::make_unique<test::IsolatedHome>();
        PersistenceService::resetForTests();
        auto service = PersistenceService::initialize();
        service->setAlias(QStringLiteral("Host"));
        // Fixed raw device data replaces what the machine would report, so the expected answers
        // can name sp_host and Linux on whatever host runs the test.
        DeviceInfoResult raw{QStringLiteral("sp_host"), DeviceType::desktop, QStringLiteral("Linux"),
                             QStringLiteral("box")};
        m_container = std::make_unique<Container>(std::vector<Container::Override>{
            overrideWith(persistenceProvider, service), overrideWith(deviceRawInfoProvider, raw)});
        // The padded alias must come back trimmed. The requested port is 0, so the real one has to
        // be taken from the returned state.
        auto state = await(c().read(serverProvider).startServer(QStringLiteral("  Host  "), false, 0));
        QVERIFY(state);
        QCOMPARE(state->alias, QStringLiteral("Host"));
        m_port = state->port;
        QVERIFY(m_port > 0);
    }

    void cleanup()
    {
        // Waits until the server has stopped while its container still exists; resetting the
        // container first would leave nothing to stop it through.
        await(c().read(serverProvider).stopServer());
        QVERIFY(!c().read(serverProvider).state());
        m_container.reset();
        PersistenceService::resetForTests();
        m_home.reset();
    }

    // Every route's exact answer. Placeholders: $FP this device's
    // fingerprint, $TOKEN the show token, $SELF this device's own record.
    void routeAnswers_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("expected");

        // The two own-device answers differ in one field: info gives allIps as an empty list,
        // register gives null. The JSON comparison keeps these apart, though it ignores key order.
        const QByteArray info =
            R"({"alias":"Host","version":"2.0","deviceModel":"Linux","deviceType":"desktop","fingerprint":"$FP",)"
            R"("download":false,"did":"sp_host","allIps":[]})";
        const QByteArray registered =
            R"({"alias":"Host","version":"2.0","deviceModel":"Linux","deviceType":"desktop","fingerprint":"$FP",)"
            R"("download":false,"did":"sp_host","allIps":null})";
        const QByteArray selfDiscovered = R"({"message":"Self-discovered"})";
        // A bare string literal streamed into a row is stored as QString, which suits the path
        // column. The QByteArray columns need the explicit wrapper, since a type mismatch aborts
        // the test.
        QTest::newRow("info") << QByteArray("GET") << "/api/corvane/v2/info" << QByteArray() << 200 << info;
        QTest::newRow("info, other fingerprint")
            << QByteArray("GET") << "/api/corvane/v2/info?fingerprint=ABC" << QByteArray() << 200 << info;
        // A caller that sends this server's own fingerprint is the device finding itself, and gets
        // 412 instead of a record.
        QTest::newRow("info, own fingerprint")
            << QByteArray("GET") << "/api/corvane/v2/info?fingerprint=$FP" << QByteArray() << 412 << selfDiscovered;
        QTest::newRow("register") << QByteArray("POST") << "/api/corvane/v2/register" << QByteArray("$PEER") << 200
                                  << registered;
        QTest::newRow("register, own fingerprint")
            << QByteArray("POST") << "/api/corvane/v2/register" << QByteArray("$OWNPEER") << 412 << selfDiscovered;
        QTest::newRow("register, not JSON") << QByteArray("POST") << "/api/corvane/v2/register" << QByteArray("{x")
                                            << 400 << QByteArray(R"({"message":"Request body malformed"})");
        // Valid JSON without a required field gets the same 400 answer as text that does not
        // parse.
        QTest::newRow("register, no alias")
            << QByteArray("POST") << "/api/corvane/v2/register" << QByteArray(R"({"fingerprint":"F"})") << 400
            << QByteArray(R"({"message":"Request body malformed"})");
        QTest::newRow("show, no token") << QByteArray("POST") << "/api/corvane/v2/show" << QByteArray() << 403
                                        << QByteArray(R"({"message":"Invalid token"})");
        QTest::newRow("show, wrong token") << QByteArray("POST") << "/api/corvane/v2/show?token=nope" << QByteArray()
                                           << 403 << QByteArray(R"({"message":"Invalid token"})");
        // An empty token is refused just like a missing or wrong one.
        QTest::newRow("show, empty token") << QByteArray("POST") << "/api/corvane/v2/show?token=" << QByteArray() << 403
                                           << QByteArray(R"({"message":"Invalid token"})");
        QTest::newRow("show") << QByteArray("POST") << "/api/corvane/v2/show?token=$TOKEN" << QByteArray() << 200
                              << QByteArray("{}");
        // The answer carries this device's record, not the caller's, and repeats the connection
        // type that was sent.
        QTest::newRow("connect") << QByteArray("POST") << "/api/corvane/v2/connect" << QByteArray("$CONNECT") << 200
                                 << QByteArray(R"({"device":$SELF,"connectionType":"qrScan"})");
        // Unlike register, a body of the wrong shape here ends in a plain text 500, so the row is
        // compared as bytes.
        QTest::newRow("connect, wrong shape")
            << QByteArray("POST") << "/api/corvane/v2/connect" << QByteArray(R"({"device":1})") << 500
            << QByteArray("Internal Server Error");
        QTest::newRow("is-connect") << QByteArray("POST") << "/api/corvane/v2/is-connect" << QByteArray("ignored")
                                    << 200 << QByteArray(R"({"is-connect":true})");
        QTest::newRow("unknown path") << QByteArray("GET") << "/api/corvane/v2/nothing" << QByteArray() << 404
                                      << QByteArray("Route not found");
        QTest::newRow("v1 path is not served")
            << QByteArray("GET") << "/api/corvane/v1/info" << QByteArray() << 404 << QByteArray("Route not found");
    }

    void routeAnswers()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, expected);

        const QByteArray fp = fingerprint().toUtf8();
        const QByteArray token = c().read(settingsProvider).state().showToken.toUtf8();
        Device peerDevice;
        peerDevice.did = QStringLiteral("sp_c");
        peerDevice.ip = QStringLiteral("192.168.9.9");
        peerDevice.version = QStringLiteral("2.0");
        peerDevice.port = 1;
        peerDevice.fingerprint = QStringLiteral("CC");
        peerDevice.alias = QStringLiteral("C");
        // Replacement order does no harm: "$OWNPEER" does not contain "$PEER", and the inserted
        // bodies bring in no further placeholder. QFETCH made local copies, so the table itself
        // stays unchanged.
        body.replace("$PEER", registerBody(QStringLiteral("PEERFP")))
            .replace("$OWNPEER", registerBody(QString::fromUtf8(fp)))
            .replace("$CONNECT", toJsonText(ConnectDto{peerDevice, ConnectionType::qrScan}));
        path.replace(QStringLiteral("$FP"), QString::fromUtf8(fp))
            .replace(QStringLiteral("$TOKEN"), QString::fromUtf8(token));

        const Reply reply = call(method, path, body);
        // The own record is read from the live state, so $SELF follows the actual port and
        // fingerprint instead of a hand-written text.
        const QByteArray self = toJsonText(c().read(deviceFullInfoProvider).state());
        expected.replace("$FP", fp).replace("$SELF", self);
        QCOMPARE(reply.status, status);
        // A leading brace marks a JSON expectation, compared as parsed objects; other texts must
        // match byte for byte. The content type is checked for 200 only, because call() leaves it
        // empty for error answers.
        if (expected.startsWith('{')) {
            if (status == 200)
                QCOMPARE(reply.contentType, QByteArray("application/json"));
            QCOMPARE(QJsonDocument::fromJson(reply.body).object(), QJsonDocument::fromJson(expected).object());
        } else {
            QCOMPARE(reply.body, expected);
        }
    }

    // Register and connect record the peer under the request's address.
    void registrationEffects()
    {
        call("POST", QStringLiteral("/api/corvane/v2/register"), registerBody(QStringLiteral("PEERFP")));
        auto &nearby = c().read(nearbyDevicesProvider);
        auto peer = nearby.getByDid(QStringLiteral("sp_peer"));
        QVERIFY(peer);
        // The address comes from the connection, while port 4000 and the allIps list come from the
        // body.
        QCOMPARE(peer->ip, QStringLiteral("127.0.0.1"));
        QCOMPARE(peer->port, 4000);
        QCOMPARE(peer->connectType, ConnectionType::auto_);
        QCOMPARE(peer->allIps, QStringList{QStringLiteral("10.0.0.9")});
        QVERIFY(c().read(discoveryLogsProvider)
                    .state()
                    .last()
                    .log.startsWith(
                        QStringLiteral("[DISCOVER/TCP] Received \"/register\" HTTP request: Peer (127.0.0.1)")));
        // Stored in the history too.
        QCOMPARE(c().read(persistenceProvider)->getDevices().size(), 1);

        // Counted after the register call, so the peer is already in it. A connect whose device
        // holds only an alias must leave the number as it was.
        const int before = nearby.state().devices.size();
        call("POST", QStringLiteral("/api/corvane/v2/connect"), R"({"device":{"alias":"x"},"connectionType":"input"})");
        QCOMPARE(nearby.state().devices.size(), before);
    }

    void startRules()
    {
        auto &server = c().read(serverProvider);
        // Already running: nothing, and the server stays.
        QVERIFY(!await(server.startServer(QStringLiteral("Other"), false, 0)));
        QCOMPARE(server.state()->alias, QStringLiteral("Host"));
        // A blank alias becomes a random one; the own record follows the server.
        auto state = await(server.restartServer(QStringLiteral("   "), true, 0));
        QVERIFY(state);
        QVERIFY(!state->alias.trimmed().isEmpty());
        const Device self = c().read(deviceFullInfoProvider).state();
        QCOMPARE(self.port, state->port);
        QVERIFY(self.https);
        QCOMPARE(self.alias, QStringLiteral("Host"));
        await(server.stopServer());
        // Once stopped, the port becomes -1 and the address "-", but https keeps its last value,
        // true from the restart above.
        QCOMPARE(c().read(deviceFullInfoProvider).state().port, -1);
        QVERIFY(c().read(deviceFullInfoProvider).state().https);
        QCOMPARE(c().read(deviceFullInfoProvider).state().ip, QStringLiteral("-"));
        // A port out of range takes 53317.
        state = await(server.startServer(QStringLiteral("Host"), false, 70000));
        QVERIFY(state);
        QCOMPARE(state->port, 53317);
    }

    // Announcement rounds end with their service: a service that goes before
    // its last round (100 ms, 500 ms, 2 s) leaves no rounds, sockets or
    // unfinished future behind.
    void announcementEndsWithItsService()
    {
        // A service of its own, apart from the container's, so the test can destroy it halfway.
        // The future outlives it because QFuture shares its state.
        auto service = std::make_unique<MulticastService>(c());
        const QFuture<void> rounds = service->sendAnnouncement();
        // 300 ms falls between the first round at 100 ms and the second at 500 ms, so the service
        // is destroyed with rounds still pending.
        QTest::qWait(300);
        QVERIFY(!rounds.isFinished());
        service.reset();
        QTRY_VERIFY_WITH_TIMEOUT(rounds.isFinished(), 10000);
        QVERIFY(rounds.isCanceled());
    }

    // The liveness probe and connect by address, against this server.
    void peerCalls()
    {
        auto multicast = c().read(multicastProvider);
        Device me = c().read(deviceFullInfoProvider).state();
        // A copy of the own record, so port, protocol and fingerprint match the running server and
        // only the address fields need changing.
        Device target = me;
        target.ip = QStringLiteral("127.0.0.1");
        QVERIFY(await(multicast->isConnect(target)));
        // Several addresses: only those in this device's own subnets are
        // probed; the ones that fail are skipped. This host gets a subnet of
        // its own on one end of a veth pair (inside the test's network
        // namespace; the dummy link type is not available everywhere). Nobody
        // answers on the other end.
        if (const QString reason = test::TestHosts::unavailableReason(); !reason.isEmpty())
            KVR_SKIP_MISSING_TOOL(reason);
        // Removes a link left by an aborted run. The result is ignored because normally there is
        // none; deleting one end of a veth pair removes the other too.
        test::TestHosts::ipCommand({"link", "del", "kvrsub0"});
        QVERIFY(test::TestHosts::ipCommand({"link", "add", "kvrsub0", "type", "veth", "peer", "name", "kvrsub1"}));
        QVERIFY(test::TestHosts::ipCommand({"addr", "add", "10.66.0.1/24", "dev", "kvrsub0"}));
        // Both ends must be up, since a veth end has no carrier while its peer is down.
        QVERIFY(test::TestHosts::ipCommand({"link", "set", "kvrsub1", "up"}));
        QVERIFY(test::TestHosts::ipCommand({"link", "set", "kvrsub0", "up"}));
        // Cleared so that the entries counted below come from the probes alone.
        c().read(discoveryLogsProvider).clear();
        target.ip = QStringLiteral("10.255.255.2");
        target.allIps =
            QStringList{QStringLiteral("198.51.100.1"), QStringLiteral("127.0.0.1"), QStringLiteral("10.66.0.9"),
                        QStringLiteral("10.66.0.1"), QStringLiteral("203.0.113.1")};
        const QString url = await(multicast->target(ApiRoute::info, target));
        QCOMPARE(url, QStringLiteral("http://10.66.0.1:%1/api/corvane/v2/info").arg(m_port));
        QStringList probed;
        for (const LogEntry &entry : c().read(discoveryLogsProvider).state())
            probed << entry.log;
        QCOMPARE(probed.size(), 1);
        QVERIFY2(probed.first().contains(QStringLiteral("//10.66.0.9:")), qPrintable(probed.join('|')));
        // None of the listed addresses lies in a local subnet: no probe at all.
        target.allIps = QStringList{QStringLiteral("198.51.100.1"), QStringLiteral("198.51.100.2")};
        // With no candidate left the result falls back to the target's ip field. The log was not
        // cleared in between, so a size of still 1 means nothing new was logged.
        QCOMPARE(await(multicast->target(ApiRoute::info, target)),
                 QStringLiteral("http://10.255.255.2:%1/api/corvane/v2/info").arg(m_port));
        QCOMPARE(c().read(discoveryLogsProvider).state().size(), 1);
        test::TestHosts::ipCommand({"link", "del", "kvrsub0"});
        // Nobody on 10.255.255.2: the probe answers false.
        target.allIps.reset();
        // Without an address list the probe has only the ip field to go by.
        QVERIFY(!await(multicast->isConnect(target)));

        // The type input is not passed in; it shows up in the reply because the server repeats
        // what connect sent. The fingerprint is this device's own, as client and server share one
        // container.
        const ConnectDto reply = await(multicast->connect(me, false, QStringLiteral("127.0.0.1"), m_port));
        QCOMPARE(reply.connectionType, ConnectionType::input);
        QCOMPARE(reply.device.fingerprint, fingerprint());
    }
};

// Provides a main with a QCoreApplication, so no display is needed. The moc include below it is
// required because the Q_OBJECT class lives in a source file.
QTEST_GUILESS_MAIN(TestLanServer)
#include "tst_lan_server.moc"
