// Own-device trust on the local network: this device, signed in, serving its
// LAN server over loopback; E2, a device of the account (its roster entry
// carries no certificate, as this build registers none), serving `info`
// under its own certificate; and an impostor that names E2's did with a
// certificate of its own, serving nothing or, where a row says so, serving
// `info` as E2 under its own certificate. Starts the LAN server: run it
// inside run_isolated.

#include "account_fixture.h"

#include "cloud/im/im_msg_provider.h"
#include "cloud/im/im_utils.h"
#include "core/identity/security_context.h"
#include "core/settings/settings_notifier.h"
#include "home/chat/own_device_trust.h"
#include "home/connections/connections_list_notifier.h"
#include "home/desktop/pc_home_controller.h"
#include "home/desktop/pc_ui_state_notifier.h"
#include "model/nearby/peer_bounds.h"
#include "nearby/discovery/corvane_device.h"
#include "nearby/discovery/kept_devices.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/discovery/own_device_conflicts.h"
#include "nearby/discovery/own_device_pins.h"
#include "nearby/http/http_client_set.h"
#include "nearby/http/http_router.h"
#include "nearby/http/http_server.h"
#include "nearby/model/info_dto.h"
#include "nearby/send/send_notifier.h"
#include "nearby/server/server_notifier.h"
#include "nearby/transfer/cross_file_converters.h"
#include "support/sender_requests.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace kvr;
using namespace kvr::test;

namespace {

const QString kE2 = QStringLiteral("sp_e2");
constexpr int kClosedPort = 9; // nothing answers there

// A host on the local network: its certificate, its client (presenting
// it), and, for E2, its server answering `info` as E2.
struct Host {
    StoredSecurityContext identity = generateSecurityContext();
    std::shared_ptr<LanHttpClient> client =
        createLanHttpClient(std::chrono::seconds(5), identity, nullptr, std::chrono::seconds(10));
    std::shared_ptr<HttpServer> server;
    int port = kClosedPort;
    bool https = true;

    QString fingerprint() const { return identity.certificateHash; }

    // Its server stops (its record keeps naming the port).
    void goSilent()
    {
        if (server)
            await(server->close());
        server.reset();
    }

    // It makes itself a new certificate (its did stays), and serves as E2
    // again when it did.
    void resetCertificate()
    {
        const bool serving = server != nullptr;
        goSilent();
        identity = generateSecurityContext();
        client = createLanHttpClient(std::chrono::seconds(5), identity, nullptr, std::chrono::seconds(10));
        if (serving)
            serveAsE2(https);
    }

    // Serves as E2: answers `info` as E2 and takes every file offered.
    void serveAsE2(bool overHttps)
    {
        https = overHttps;
        InfoDto info;
        info.alias = QStringLiteral("E2");
        info.fingerprint = fingerprint();
        info.did = kE2;
        HttpRouter router;
        router.get(apiRouteV2Path(ApiRoute::info), [info](const HttpServerRequest &) {
            return QtFuture::makeReadyFuture(HttpServerResponse::json(200, toJson(info)));
        });
        // It takes every file offered to it.
        router.post(apiRouteV2Path(ApiRoute::prepareUpload), [](const HttpServerRequest &r) {
            QJsonObject tokens;
            for (const QString &id : QJsonDocument::fromJson(r.body).object().value("files").toObject().keys())
                tokens.insert(id, "tok-" + id);
            return QtFuture::makeReadyFuture(
                HttpServerResponse::json(200, QJsonObject{{"sessionId", "remote-1"}, {"files", tokens}}));
        });
        router.post(apiRouteV2Path(ApiRoute::upload),
                    [](const HttpServerRequest &) { return QtFuture::makeReadyFuture(HttpServerResponse::json(200)); });
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        config.https = overHttps;
        config.privateKeyPem = identity.privateKey.toUtf8();
        config.certificatePem = identity.certificate.toUtf8();
        server = await(HttpServer::start(config, router));
        port = server->port();
    }

    // The record it gives of itself as E2 (with `certificate` as its fingerprint).
    QJsonObject record(const QString &certificate) const
    {
        return QJsonObject{{"alias", "E2"},
                           {"version", "2.0"},
                           {"deviceModel", "Linux"},
                           {"deviceType", "desktop"},
                           {"fingerprint", certificate},
                           {"port", port},
                           {"protocol", https ? "https" : "http"},
                           {"download", false},
                           {"did", kE2}};
    }
    Device device(const QString &certificate) const
    {
        Device d;
        d.did = kE2;
        d.ip = QStringLiteral("127.0.0.1");
        d.version = QStringLiteral("2.0");
        d.port = port;
        d.https = https;
        d.fingerprint = certificate;
        d.alias = QStringLiteral("E2");
        return d;
    }
};

QByteArray compact(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

} // namespace

class TestOwnDeviceTrust : public QObject, AccountFixture {
    Q_OBJECT

    std::unique_ptr<Host> m_e2;
    std::unique_ptr<Host> m_impostor;
    int m_port = 0;
    bool m_https = true;

    ServerNotifier &server() { return c().read(serverProvider); }
    NearbyDevicesNotifier &nearby() { return c().read(nearbyDevicesProvider); }

    QString url(ApiRoute route) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(m_https ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(m_port)
            .arg(apiRouteV2Path(route));
    }

    void startServer()
    {
        const auto state = await(server().startServer(QStringLiteral("Host"), m_https, 0));
        QVERIFY(state);
        m_port = state->port;
    }

    // The host registers with this device, naming E2's did and `certificate`.
    int registers(const Host &host, const QString &certificate)
    {
        return await(postWith(host.client, url(ApiRoute::register_), compact(host.record(certificate)))).status;
    }

    // The host offers a file as E2 (its record naming `certificate`, its own
    // by default): "at once", or "asked" (then declined).
    QString offers(const Host &host, const QString &certificate = {})
    {
        const QJsonObject file{{"id", "f1"}, {"fileName", "a.txt"}, {"size", 3}, {"fileType", "text/plain"}};
        const QJsonObject offer{{"info", host.record(certificate.isEmpty() ? host.fingerprint() : certificate)},
                                {"files", QJsonObject{{"f1", file}}}};
        QFuture<Reply> reply = postWith(host.client, url(ApiRoute::prepareUpload), compact(offer));
        const auto waiting = [this] {
            const auto &state = server().state();
            return state && state->session && state->session->status == SessionStatus::waiting;
        };
        if (!waitUntil([&] { return reply.isFinished() || waiting(); }))
            return QStringLiteral("no answer");
        if (reply.isFinished()) {
            server().closeSession();
            return reply.result().status == 200 ? QStringLiteral("at once")
                                                : QStringLiteral("refused %1").arg(reply.result().status);
        }
        server().declineFileRequest();
        await(reply);
        return QStringLiteral("asked");
    }

    // The host offers a file and, taken at once (quick-save on), uploads it;
    // answers the upload's status.
    int sendsAFile(const Host &host, const QString &name, const QByteArray &content)
    {
        const QJsonObject file{{"id", "f1"}, {"fileName", name}, {"size", content.size()}, {"fileType", "text/plain"}};
        const QJsonObject offer{{"info", host.record(host.fingerprint())}, {"files", QJsonObject{{"f1", file}}}};
        const Reply accepted = await(postWith(host.client, url(ApiRoute::prepareUpload), compact(offer)));
        if (accepted.status != 200)
            return accepted.status;
        const QJsonObject answer = QJsonDocument::fromJson(accepted.body).object();
        const QString query =
            QStringLiteral("?sessionId=%1&fileId=f1&token=%2")
                .arg(answer.value("sessionId").toString(), answer.value("files").toObject().value("f1").toString());
        const int status = await(postWith(host.client, url(ApiRoute::upload) + query, content)).status;
        // The session ends with its last file and closes.
        waitUntil([this] { return !server().state() || !server().state()->session; });
        return status;
    }

    // The file messages of E2's conversation in the account's history that
    // name the file, oldest first (the database outlives a test function).
    QStringList e2History(const QStringList &fileNames)
    {
        auto &im = c().read(imMsgProvider);
        const QString key = ImUtils::generateConversationKey(kOwnDid, kE2);
        await(im.loadLocalMsgList(key, true, session().getUserId()));
        QStringList rows;
        for (const LocalMsgDataTbCompanion &m : im.getMsgList(key))
            for (const QString &name : fileNames)
                if (m.msgData.value_or(QString()).contains(QStringLiteral("\"fileName\":\"%1\"").arg(name)))
                    rows.prepend(*m.msgData);
        return rows;
    }

    // This device sends a file to the record; answers the session's end.
    QString sendTo(const Device &target, const QString &name, const QByteArray &content)
    {
        QFile f(m_home->path() + QLatin1Char('/') + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return QStringLiteral("no file");
        f.close();
        auto &send = c().read(sendProvider);
        const SendStart start = send.startSession(target, {CrossFileConverters::convertFilePath(f.fileName())});
        QString ended;
        const auto watch = QObject::connect(&send, &NotifierBase::stateChanged, &send, [&] {
            for (const SendSessionState &s : send.state())
                if (s.sessionId == start.sessionId)
                    ended = enumName(s.status);
        });
        const bool done = waitUntil([&] { return start.done.isFinished(); });
        QObject::disconnect(watch);
        return done ? ended : QStringLiteral("no end");
    }

    // Where a send to "my device" goes on the local network: "e2", "impostor" or "none".
    QString lanTarget()
    {
        const auto target = ownDeviceOnLan(c(), kE2);
        if (!target)
            return QStringLiteral("none");
        return target->port == m_e2->port ? QStringLiteral("e2") : QStringLiteral("impostor");
    }

    // What E2's own-device row shows: "e2" (its local-network record),
    // "roster" (its roster entry), "impostor", or "none" (no such row).
    QString ownRow()
    {
        QString shown;
        ownRowInto(shown);
        return shown;
    }
    void ownRowInto(QString &shown)
    {
        QVERIFY(waitForPostedCalls());
        // Chosen, a row opens the file-helper page of an own device, or the
        // local chat with a peer.
        PCHomeController home(c());
        const auto opens = [&](const Device &device) {
            c().read(pcUIStateProvider).setCurrentChatDevice(device);
            return home.connectionsDetail().view;
        };
        const ConnectionsListState rows = c().read(connectionsListProvider).state();
        for (const DeviceRowView &row : rows.outsideDevices) {
            // A record of E2's did listed among the others is never shown as own.
            if (row.own || opens(row.device) != QLatin1String("localChat")) {
                shown = QStringLiteral("outside row shown as own");
                return;
            }
        }
        for (const DeviceRowView &row : rows.myDevices) {
            if (row.device.did != kE2)
                continue;
            if (!row.own || opens(row.device) != QLatin1String("fileHelper")) {
                shown = QStringLiteral("own row not shown as own");
                return;
            }
            if (row.device.ip == QStringLiteral("-"))
                shown = QStringLiteral("roster");
            else
                shown = row.device.port == m_e2->port ? QStringLiteral("e2") : QStringLiteral("impostor");
            return;
        }
        shown = QStringLiteral("none");
    }

    // What E2's conversation tells of the certificates that claim it: "none",
    // or who they are ("e2+impostor"), each named by where it serves and its
    // certificate's start there and in E2's row.
    QString conflict()
    {
        QString told;
        conflictInto(told);
        return told;
    }
    void conflictInto(QString &told)
    {
        QVERIFY(waitForPostedCalls());
        OwnDeviceTrust trust(c());
        Device e2;
        e2.did = kE2;
        trust.setDevice(e2);
        if (trust.conflictText().isEmpty()) {
            QVERIFY(trust.claimants().isEmpty());
            told = QStringLiteral("none");
            return;
        }
        QVERIFY(!trust.verified());
        QString rowLine;
        for (const DeviceRowView &row : c().read(connectionsListProvider).state().myDevices)
            if (row.device.did == kE2)
                rowLine = row.subtitle;
        QStringList who;
        for (const OwnDeviceClaimant &claimant : trust.claimants()) {
            const bool isE2 = claimant.device.fingerprint == m_e2->fingerprint();
            const Host &host = isE2 ? *m_e2 : *m_impostor;
            QCOMPARE(claimant.device.fingerprint, host.fingerprint());
            QCOMPARE(claimant.address, QStringLiteral("127.0.0.1:%1").arg(host.port));
            QCOMPARE(claimant.certificate, host.fingerprint().left(8));
            QVERIFY2(rowLine.contains(claimant.address), qPrintable(rowLine));
            who << (isE2 ? QStringLiteral("e2") : QStringLiteral("impostor"));
        }
        who.sort();
        told = who.join(QLatin1Char('+'));
    }

    // A registration's outcome, whichever it is (a datagram's is not answered).
    static void settled(const QFuture<void> &registration)
    {
        QVERIFY(waitUntil([&] { return registration.isFinished(); }));
    }

    void step(const QString &what)
    {
        if (what == QLatin1String("e2 registers")) {
            QCOMPARE(registers(*m_e2, m_e2->fingerprint()), 200);
        } else if (what == QLatin1String("e2 registers, refused")) {
            QCOMPARE(registers(*m_e2, m_e2->fingerprint()), 409);
        } else if (what == QLatin1String("e2 goes silent")) {
            m_e2->goSilent();
        } else if (what == QLatin1String("e2 resets its certificate")) {
            m_e2->resetCertificate();
        } else if (what == QLatin1String("impostor serves as e2")) {
            m_impostor->serveAsE2(true);
        } else if (what == QLatin1String("the person chooses e2")) {
            const QList<Device> claimants = c().read(ownDeviceConflictsProvider).claimantsOf(kE2);
            const auto e2 = std::find_if(claimants.cbegin(), claimants.cend(),
                                         [&](const Device &d) { return d.fingerprint == m_e2->fingerprint(); });
            QVERIFY(e2 != claimants.cend());
            QVERIFY(c().read(ownDevicePinsProvider).choose(*e2));
            // Listed once it answered where it serves.
            QVERIFY(waitUntil([&] { return lanTarget() == QLatin1String("e2"); }));
        } else if (what == QLatin1String("the person forgets e2's pin")) {
            QVERIFY(c().read(ownDevicePinsProvider).forget(kE2));
            QVERIFY(!ownDeviceCertificate(c(), kE2));
        } else if (what == QLatin1String("sign in to another account that lists e2")) {
            await(session().logout());
            const qint64 other = m_cloud->addUser(QStringLiteral("13800000002"), QStringLiteral("pw-2"),
                                                  profileOf(QStringLiteral("13800000002")));
            m_cloud->addDevice(otherDevice(kE2, QString(), other));
            const Resp resp = await(KvrApi::login(QStringLiteral("13800000002"), QStringLiteral("pw-2")));
            QVERIFY2(resp.code == 0, qPrintable(toString(resp)));
            QVERIFY(waitUntil([&] { return roster().getCloudDevice(kE2).has_value(); }));
            QCOMPARE(session().getUserId(), other);
        } else if (what == QLatin1String("e2 announces")) {
            settled(nearby().registerDevice(m_e2->device(m_e2->fingerprint()),
                                            NearbyDevicesNotifier::Source::announcement));
        } else if (what == QLatin1String("impostor registers")) {
            registers(*m_impostor, m_impostor->fingerprint()); // taken or refused: the row says what follows
        } else if (what == QLatin1String("impostor announces")) {
            settled(nearby().registerDevice(m_impostor->device(m_impostor->fingerprint()),
                                            NearbyDevicesNotifier::Source::announcement));
        } else if (what == QLatin1String("a forged datagram names e2's certificate")) {
            // From where E2 does not serve.
            settled(nearby().registerDevice(m_impostor->device(m_e2->fingerprint()),
                                            NearbyDevicesNotifier::Source::announcement));
        } else if (what == QLatin1String("newcomers push e2 out of the list")) {
            // Strangers announced from as many addresses as the list holds.
            QList<QFuture<void>> registered;
            for (qsizetype i = 0; i < kMaxKnownDevices; ++i) {
                Device newcomer;
                newcomer.did = QStringLiteral("newcomer-%1").arg(i);
                newcomer.ip = QStringLiteral("10.9.%1.%2").arg(i / 200).arg(i % 200 + 1);
                newcomer.version = QStringLiteral("2.0");
                newcomer.port = kClosedPort;
                newcomer.fingerprint = QStringLiteral("FP-NEWCOMER-%1").arg(i);
                newcomer.alias = QStringLiteral("newcomer");
                registered << nearby().registerDevice(newcomer, NearbyDevicesNotifier::Source::announcement);
            }
            for (const QFuture<void> &r : std::as_const(registered))
                settled(r);
            QVERIFY(!nearby().getByDid(kE2));
        } else if (what == QLatin1String("e2 pushed out")) {
            const auto known = nearby().getByDid(kE2);
            QVERIFY(known);
            await(nearby().removeDevice(*known));
        } else if (what == QLatin1String("sign out")) {
            await(session().logout());
        } else if (what == QLatin1String("sign in")) {
            signIn();
            QVERIFY(waitUntil([&] { return roster().getCloudDevice(kE2).has_value(); }));
        } else if (what == QLatin1String("restart")) {
            // The application again over its home, its settings read from disk.
            await(server().stopServer());
            PersistenceService::resetForTests();
            startApp();
            startServer();
            session().refreshState();
            if (session().isLogined())
                QVERIFY(waitUntil([&] { return roster().getCloudDevice(kE2).has_value(); }));
        } else if (what == QLatin1String("e2 proven")) {
            QVERIFY(waitUntil([&] { return ownDeviceCertificate(c(), kE2) == m_e2->fingerprint(); }));
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step: ") + what));
        }
    }

private slots:
    void init()
    {
        startCloud();
        m_cloud->addDevice(otherDevice(kE2, QString())); // registered without a certificate
        m_e2 = std::make_unique<Host>();
        m_impostor = std::make_unique<Host>();
        m_https = true;
    }

    void cleanup()
    {
        if (m_container)
            await(server().stopServer());
        m_e2.reset();
        m_impostor.reset();
        stopCloud();
    }

    // Each row: how this device and E2 serve, what happens, then whether
    // E2's offer (presenting its certificate where this device serves
    // HTTPS) is taken at once with quick-save off, where a send to "my
    // device" goes on the local network, and what E2's own-device row
    // shows. The impostor's offer is asked in every row.
    void ownDevices_data()
    {
        QTest::addColumn<bool>("https");   // this device serves HTTPS
        QTest::addColumn<bool>("e2Https"); // E2 serves HTTPS
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("e2Offer");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("conflict"); // what E2's conversation tells of claimants
        const QString atOnce = QStringLiteral("at once");
        const QString asked = QStringLiteral("asked");
        const QString e2 = QStringLiteral("e2");
        const QString none = QStringLiteral("none");
        const QString rosterRow = QStringLiteral("roster");
        const QString both = QStringLiteral("e2+impostor");

        QTest::newRow("E2 registers, proven where it serves")
            << true << true << QStringList{"e2 registers"} << atOnce << e2 << e2 << none;
        QTest::newRow("never seen: the impostor registers E2's did with its own certificate")
            << true << true << QStringList{"impostor registers"} << asked << none << rosterRow << none;
        QTest::newRow("first heard by datagram: E2's own")
            << true << true << QStringList{"e2 announces"} << atOnce << e2 << e2 << none;
        QTest::newRow("first heard by datagram: a forged one naming E2's certificate")
            << true << true << QStringList{"a forged datagram names e2's certificate"} << asked << none << rosterRow
            << none;
        // Two certificates under E2's did: neither is E2, the one listed
        // stays, and the person is told and chooses.
        QTest::newRow("first heard by datagram: the impostor's, then E2 registers")
            << true << true << QStringList{"impostor announces", "e2 registers, refused"} << asked << none << rosterRow
            << both;
        QTest::newRow("the impostor's datagram, E2 registers, the person chooses E2")
            << true << true << QStringList{"impostor announces", "e2 registers, refused", "the person chooses e2"}
            << atOnce << e2 << e2 << none;
        QTest::newRow("seen over plain HTTP, then claimed over HTTPS by a host serving as E2")
            << true << false << QStringList{"e2 announces", "impostor serves as e2", "impostor registers"} << asked
            << none << rosterRow << both;
        QTest::newRow("seen over HTTPS and silent, then claimed over HTTPS by a host serving as E2")
            << true << true
            << QStringList{"e2 goes silent", "e2 announces", "impostor serves as e2", "impostor registers"} << asked
            << none << rosterRow << both;
        QTest::newRow("heard over HTTPS, pushed out of the list, then claimed over HTTPS by a host serving as E2")
            << true << true
            << QStringList{"e2 goes silent", "e2 announces", "newcomers push e2 out of the list",
                           "impostor serves as e2", "impostor registers"}
            << asked << none << rosterRow << both;
        QTest::newRow("stored while signed out, silent, then claimed over HTTPS by a host serving as E2")
            << true << true << QStringList{"sign out", "e2 registers",          "e2 goes silent",
                                           "sign in",  "impostor serves as e2", "impostor registers"}
            << asked << none << rosterRow << both;
        QTest::newRow("another certificate under the pinned did")
            << true << true << QStringList{"e2 registers", "impostor registers", "impostor announces"} << atOnce << e2
            << e2 << none;
        QTest::newRow("pinned, a host serving as E2 under its own certificate registers")
            << true << true << QStringList{"e2 registers", "impostor serves as e2", "impostor registers"} << atOnce
            << e2 << e2 << none;
        QTest::newRow("pinned, then pushed out of the history: the impostor registers")
            << true << true << QStringList{"e2 registers", "e2 pushed out", "impostor registers"} << atOnce << none
            << rosterRow << none;
        QTest::newRow("pinned, pushed out, the impostor registers, E2 is back")
            << true << true << QStringList{"e2 registers", "e2 pushed out", "impostor registers", "e2 registers"}
            << atOnce << e2 << e2 << none;
        // A new certificate is refused until the person forgets the pin;
        // then the device proves the new one where it serves.
        QTest::newRow("E2 reset its certificate, the person forgets the pin, E2 is proven again")
            << true << true
            << QStringList{"e2 registers", "e2 resets its certificate", "e2 registers, refused",
                           "the person forgets e2's pin", "e2 registers"}
            << atOnce << e2 << e2 << none;
        QTest::newRow("signed out") << true << true << QStringList{"e2 registers", "sign out"} << asked << none << none
                                    << none;
        QTest::newRow("signed out and in again")
            << true << true << QStringList{"e2 registers", "sign out", "sign in"} << atOnce << e2 << e2 << none;
        QTest::newRow("pinned under one account, E2 silent, another account lists E2")
            << true << true << QStringList{"e2 registers", "e2 goes silent", "sign in to another account that lists e2"}
            << asked << none << rosterRow << none;
        QTest::newRow("sign-out and restart: the pin is kept")
            << true << true << QStringList{"e2 registers", "sign out", "restart", "sign in", "impostor registers"}
            << atOnce << e2 << e2 << none;
        QTest::newRow("restart, E2 not in the history any more")
            << true << true << QStringList{"e2 registers", "restart", "e2 pushed out", "impostor registers"} << atOnce
            << none << rosterRow << none;
        QTest::newRow("seen while signed out, proven when the roster comes")
            << true << true << QStringList{"sign out", "e2 registers", "sign in", "e2 proven"} << atOnce << e2 << e2
            << none;
        QTest::newRow("both on plain HTTP")
            << false << false << QStringList{"e2 registers"} << asked << none << rosterRow << none;
        QTest::newRow("this device on plain HTTP, E2 on HTTPS")
            << false << true << QStringList{"e2 registers"} << asked << e2 << e2 << none;
    }

    void ownDevices()
    {
        QFETCH(bool, https);
        QFETCH(bool, e2Https);
        QFETCH(QStringList, steps);
        m_https = https;
        c().read(settingsProvider).setQuickSave(false);
        startServer();
        m_e2->serveAsE2(e2Https);
        signIn();
        QVERIFY(roster().getCloudDevice(kE2));
        for (const QString &s : std::as_const(steps)) {
            step(s);
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(offers(*m_impostor), QStringLiteral("asked"));
        QTEST(offers(*m_e2), "e2Offer");
        // Kept before strangers (asked first, never pushed out): E2's record
        // where it is proven (a send to "my device" goes there), never the
        // impostor's.
        QFETCH(QString, target);
        for (const KeyedDevice &known : nearby().state().devices) {
            if (known.device.port == m_impostor->port)
                QVERIFY2(!isKeptDevice(c(), known.device), "the impostor's record is kept as an own device's");
            if (known.device.port == m_e2->port)
                QCOMPARE(isKeptDevice(c(), known.device), target == QLatin1String("e2"));
        }
        QTEST(lanTarget(), "target");
        QTEST(ownRow(), "row");
        QTEST(conflict(), "conflict");
        // Naming E2's certificate in its offer proves nothing: the impostor
        // presents its own on the connection.
        QCOMPARE(offers(*m_impostor, m_e2->fingerprint()), QStringLiteral("asked"));
    }

    // A send reaches one of the account's devices only under its certificate:
    // copied into E2's conversation when it went to E2's proven record, not
    // when it went to a record of E2's did over plain HTTP.
    void onlyASendToTheProvenDeviceIsCopiedIntoItsConversation()
    {
        startServer();
        m_e2->serveAsE2(true);
        m_impostor->serveAsE2(false);
        signIn();
        step(QStringLiteral("e2 registers"));
        const auto e2 = ownDeviceOnLan(c(), kE2);
        QVERIFY(e2);
        QCOMPARE(sendTo(m_impostor->device(m_impostor->fingerprint()), QStringLiteral("sent.txt"), "to plain"),
                 QStringLiteral("finished"));
        QCOMPARE(sendTo(*e2, QStringLiteral("sent.txt"), "to e2"), QStringLiteral("finished"));
        QStringList history;
        QVERIFY(waitUntil([&] {
            history = e2History({QStringLiteral("sent.txt")});
            return !history.isEmpty();
        }));
        QCOMPARE(history.size(), 1);
        QVERIFY2(history.first().contains(QLatin1String("\"fileSize\":5")), qPrintable(history.first())); // "to e2"
    }

    // What a sender naming E2 sends is copied into E2's conversation in the
    // account's history only when it proved to be E2; a stranger's session
    // stays out of it (here, with quick-save on, taken without asking).
    void onlyTheProvenDeviceIsCopiedIntoItsConversation()
    {
        c().read(settingsProvider).setQuickSave(true);
        startServer();
        m_e2->serveAsE2(true);
        signIn();
        step(QStringLiteral("e2 registers"));
        QCOMPARE(sendsAFile(*m_impostor, QStringLiteral("impostor.txt"), "from the impostor"), 200);
        QCOMPARE(sendsAFile(*m_e2, QStringLiteral("e2.txt"), "from e2"), 200);
        QStringList history;
        QVERIFY(waitUntil([&] {
            history = e2History({QStringLiteral("impostor.txt"), QStringLiteral("e2.txt")});
            return !history.isEmpty();
        }));
        QCOMPARE(history.size(), 1);
        QVERIFY2(history.first().contains(QLatin1String("e2.txt")), qPrintable(history.first()));
    }
};

QTEST_GUILESS_MAIN(TestOwnDeviceTrust)
#include "test_own_device_trust.moc"
