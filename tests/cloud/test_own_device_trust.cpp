// Own-device trust on the local network: this device, signed in, serving its
// LAN server over loopback; E2, a device of the account serving `info` under
// its own certificate, registered with the account under that certificate or
// (as a build that told the account none) under no certificate; and an
// impostor that names E2's did with a certificate of its own, serving
// nothing or, where a row says so, serving `info` as E2 under its own
// certificate. Starts the LAN server: run it inside run_isolated.

#include "account_fixture.h"

#include "cloud/im/im_msg_provider.h"
#include "cloud/im/im_utils.h"
#include "database/daos/message_entity_dao.h"
#include "database/database_holder.h"
#include "nearby/chat/direct_message_notifier.h"
#include "nearby/chat/text_message_sender.h"
#include "nearby/chat/unify_message_provider.h"
#include "nearby/device_full_info.h"
#include "core/identity/security_context.h"
#include "core/settings/settings_notifier.h"
#include "home/chat/chat_transfer_modes.h"
#include "home/chat/own_device_trust.h"
#include "home/connections/connections_list_notifier.h"
#include "home/desktop/pc_home_controller.h"
#include "home/desktop/pc_ui_state_notifier.h"
#include "home/receive/receive_page_notifier.h"
#include "nearby/discovery/corvane_device.h"
#include "nearby/discovery/kept_devices.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/http/http_client_set.h"
#include "nearby/http/http_router.h"
#include "nearby/http/http_server.h"
#include "nearby/model/info_dto.h"
#include "nearby/send/send_notifier.h"
#include "nearby/server/server_notifier.h"
#include "nearby/transfer/cross_file_converters.h"
#include "support/cloud_fixture.h"
#include "support/log_watch.h"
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
// it), and, once it serves, its server answering `info` as E2.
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
    std::unique_ptr<LogWatch> m_log;
    int m_port = 0;
    bool m_https = true;
    bool m_named = true; // the account names E2's certificate
    std::chrono::milliseconds m_rereadInterval = CloudDevicesNotifier::rereadInterval;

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

    // E2 as the account has it: under its certificate, or under none.
    void e2RegistersWithTheAccount()
    {
        m_cloud->addDevice(otherDevice(kE2, m_named ? m_e2->fingerprint() : QString()));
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
        // Asked: the page says the sender only names one of the account's devices.
        const QString notice = c().read(receivePageProvider).state().senderNotice;
        server().declineFileRequest();
        await(reply);
        return notice.contains(QStringLiteral("自称是你账号中的设备")) ? QStringLiteral("asked")
                                                                       : QStringLiteral("asked unmarked");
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

    // Whose record it is: "e2" (where E2 serves now, under its
    // certificate), "e2 as it was" (where E2 proved the certificate it had
    // before), or "impostor".
    QString whose(const Device &record) const
    {
        if (record.fingerprint == m_impostor->fingerprint())
            return QStringLiteral("impostor");
        if (record.port == m_e2->port && record.fingerprint == m_e2->fingerprint())
            return QStringLiteral("e2");
        return QStringLiteral("e2 as it was");
    }

    // Where a send to "my device" goes on the local network (whose), or "none".
    QString lanTarget()
    {
        const auto target = ownDeviceOnLan(c(), kE2);
        return target ? whose(*target) : QStringLiteral("none");
    }

    // What E2's own-device row shows: its local-network record (whose),
    // "roster" (its roster entry, placed where the local network sees E2 and
    // marked there when it is online), or "none" (no such row).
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
            // A record of E2's did listed among the others is never shown as
            // own, and is marked while signed in.
            if (row.own || opens(row.device) != QLatin1String("localChat")) {
                shown = QStringLiteral("outside row shown as own");
                return;
            }
            if (session().isLogined() && row.device.did == kE2 && row.subtitle == QStringLiteral("暂无消息")) {
                shown = QStringLiteral("outside row unmarked");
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
            if (ownDeviceOnLan(c(), kE2)) {
                shown = whose(row.device);
                return;
            }
            // Its roster entry, shown where the local network sees the
            // device: never under another certificate, and marked there.
            const Device listed = roster().getCloudDevice(kE2)->toDevice();
            if (row.device.fingerprint != listed.fingerprint || row.device.alias != listed.alias) {
                shown = QStringLiteral("own row not the roster's entry");
                return;
            }
            if (row.stateText == QStringLiteral("在线") && row.unverified.isEmpty()) {
                shown = QStringLiteral("own row unmarked");
                return;
            }
            shown = QStringLiteral("roster");
            return;
        }
        shown = QStringLiteral("none");
    }

    // A registration's outcome, whichever it is (a datagram's is not answered).
    static void settled(const QFuture<void> &registration)
    {
        QVERIFY(waitUntil([&] { return registration.isFinished(); }));
    }

    void step(const QString &what)
    {
        if (what == QLatin1String("e2 registers")) {
            registers(*m_e2, m_e2->fingerprint()); // taken or refused: the row says what follows
        } else if (what == QLatin1String("e2 announces")) {
            settled(nearby().registerDevice(m_e2->device(m_e2->fingerprint()),
                                            NearbyDevicesNotifier::Source::announcement));
        } else if (what == QLatin1String("e2 goes silent")) {
            m_e2->goSilent();
        } else if (what == QLatin1String("e2 resets its certificate")) {
            m_e2->resetCertificate();
        } else if (what == QLatin1String("e2 registers with the account again")) {
            e2RegistersWithTheAccount();
        } else if (what == QLatin1String("the account names e2's certificate")) {
            // E2, updated, signs in again: it registers under its certificate.
            m_named = true;
            e2RegistersWithTheAccount();
        } else if (what == QLatin1String("a while passes")) {
            // The roster may be read again at once.
            CloudDevicesNotifier::rereadInterval = std::chrono::milliseconds(0);
        } else if (what == QLatin1String("impostor serves as e2")) {
            m_impostor->serveAsE2(true);
        } else if (what == QLatin1String("impostor registers")) {
            registers(*m_impostor, m_impostor->fingerprint());
        } else if (what == QLatin1String("impostor announces")) {
            settled(nearby().registerDevice(m_impostor->device(m_impostor->fingerprint()),
                                            NearbyDevicesNotifier::Source::announcement));
        } else if (what == QLatin1String("a forged datagram names e2's certificate")) {
            // From where E2 does not serve.
            settled(nearby().registerDevice(m_impostor->device(m_e2->fingerprint()),
                                            NearbyDevicesNotifier::Source::announcement));
        } else if (what == QLatin1String("e2 pushed out")) {
            // Newcomers took its place in the list and the history.
            const auto known = nearby().getByDid(kE2);
            QVERIFY(known);
            await(nearby().removeDevice(*known));
            QVERIFY(!nearby().getByDid(kE2));
        } else if (what == QLatin1String("sign out")) {
            await(session().logout());
        } else if (what == QLatin1String("sign in")) {
            signIn();
            QVERIFY(waitUntil([&] { return roster().getCloudDevice(kE2).has_value(); }));
            // A record of E2 listed under the account's certificate is asked
            // to prove it, and has its answer.
            const auto listed = nearby().getByDid(kE2);
            if (m_named && listed && listed->https && listed->fingerprint == m_e2->fingerprint())
                QVERIFY(waitUntil([&] {
                    return m_log->seen(QStringLiteral("proved the certificate the account names")) ||
                        m_log->seen(QStringLiteral("An own device listed did not prove its certificate"));
                }));
        } else if (what == QLatin1String("restart")) {
            // The application again over its home, its settings read from disk.
            await(server().stopServer());
            PersistenceService::resetForTests();
            startApp();
            startServer();
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step: ") + what));
        }
    }

    // E2 registered with the account, this device serving and signed in,
    // E2 serving (over HTTPS or plain HTTP); then the steps, in order.
    void startWith(bool e2Https, const QStringList &steps)
    {
        e2RegistersWithTheAccount();
        startServer();
        m_e2->serveAsE2(e2Https);
        signIn();
        for (const QString &s : steps) {
            step(s);
            if (QTest::currentTestFailed())
                return;
        }
    }

private slots:
    void init()
    {
        startCloud();
        m_e2 = std::make_unique<Host>();
        m_impostor = std::make_unique<Host>();
        m_log = std::make_unique<LogWatch>();
        m_https = true;
        m_named = true;
        m_rereadInterval = CloudDevicesNotifier::rereadInterval;
    }

    void cleanup()
    {
        CloudDevicesNotifier::rereadInterval = m_rereadInterval;
        if (m_container)
            await(server().stopServer());
        m_e2.reset();
        m_impostor.reset();
        m_log.reset();
        stopCloud();
    }

    // Each row: whether the account names E2's certificate, how this device
    // and E2 serve, what happens (this device signed in first), then whether
    // E2's offer (presenting its certificate where this device serves HTTPS)
    // is taken at once with quick-save off, where a send to "my device" goes
    // on the local network, and what E2's own-device row shows. The
    // impostor gets no trust in any row: its offer is asked (and marked), it
    // is never kept, sent to or shown as E2, whatever certificate it names.
    void ownDevices_data()
    {
        QTest::addColumn<bool>("named");   // the account names E2's certificate
        QTest::addColumn<bool>("https");   // this device serves HTTPS
        QTest::addColumn<bool>("e2Https"); // E2 serves HTTPS
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("e2Offer");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("row");
        const QString atOnce = QStringLiteral("at once");
        const QString asked = QStringLiteral("asked");
        const QString e2 = QStringLiteral("e2");
        const QString none = QStringLiteral("none");
        const QString rosterRow = QStringLiteral("roster");

        for (const bool named : {true, false}) {
            const auto row = [named](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(
                    named ? QStringLiteral("named") : QStringLiteral("none named"), QLatin1String(name))));
            };
            // E2's offer presents the certificate the account names: taken at
            // once wherever E2 is; with none named, E2 is a peer like any other.
            const QString offer = named ? atOnce : asked;
            row("E2 registers, proven where it serves") << named << true << true << QStringList{"e2 registers"} << offer
                                                        << (named ? e2 : none) << (named ? e2 : rosterRow);
            row("E2 silent: the impostor serving as E2 registers")
                << named << true << true << QStringList{"e2 goes silent", "impostor serves as e2", "impostor registers"}
                << offer << none << rosterRow;
            row("E2 seen over plain HTTP, then the impostor serving as E2 registers")
                << named << true << false
                << QStringList{"e2 announces", "impostor serves as e2", "impostor registers", "impostor announces"}
                << offer << none << rosterRow;
            row("E2 stored while signed out, silent, then the impostor serving as E2 registers")
                << named << true << true << QStringList{"sign out", "e2 registers",          "e2 goes silent",
                                                        "sign in",  "impostor serves as e2", "impostor registers"}
                << offer << none << rosterRow;
            row("E2 stored while signed out, proven when the roster comes")
                << named << true << true << QStringList{"sign out", "e2 registers", "sign in"} << offer
                << (named ? e2 : none) << (named ? e2 : rosterRow);
            row("E2 stored, pushed out of the history, a restart, then the impostor serving as E2 registers")
                << named << true << true
                << QStringList{"sign out", "e2 registers", "e2 goes silent",        "e2 pushed out",
                               "restart",  "sign in",      "impostor serves as e2", "impostor registers"}
                << offer << none << rosterRow;
            // The new certificate is taken once the account names it: the
            // record under it has the roster read again.
            row("E2 resets its certificate and registers it with the account")
                << named << true << true
                << QStringList{"e2 registers", "e2 resets its certificate", "e2 registers with the account again",
                               "e2 registers", "impostor registers"}
                << offer << (named ? e2 : none) << (named ? e2 : rosterRow);
            // Until then, the record where E2 proved the certificate the
            // account names stays its own.
            row("E2 resets its certificate, the account not told")
                << named << true << true << QStringList{"e2 registers", "e2 resets its certificate", "e2 registers"}
                << asked << (named ? QStringLiteral("e2 as it was") : none)
                << (named ? QStringLiteral("e2 as it was") : rosterRow);
            // With the account's certificate, the impostor never stands in E2's way.
            row("the impostor first, then E2 registers")
                << named << true << true
                << QStringList{"impostor serves as e2", "impostor registers", "impostor announces", "e2 registers"}
                << offer << (named ? e2 : none) << (named ? e2 : rosterRow);
            row("the impostor listed while signed out, then E2 registers")
                << named << true << true
                << QStringList{"sign out", "impostor serves as e2", "impostor registers", "sign in", "e2 registers"}
                << offer << (named ? e2 : none) << (named ? e2 : rosterRow);
            // An account that names no certificate for E2 is asked again when
            // E2's record comes: E2 may have told it one since.
            if (!named)
                row("E2 seen, then it tells the account its certificate, and registers again")
                    << named << true << true
                    << QStringList{"e2 registers", "the account names e2's certificate", "a while passes",
                                   "e2 registers"}
                    << atOnce << e2 << e2;
            row("E2 proven, then others claim its did")
                << named << true << true
                << QStringList{"e2 registers", "impostor serves as e2", "impostor registers", "impostor announces",
                               "a forged datagram names e2's certificate"}
                << offer << (named ? e2 : none) << (named ? e2 : rosterRow);
        }
        QTest::newRow("signed out") << true << true << true << QStringList{"e2 registers", "sign out"} << "asked"
                                    << none << none;
        QTest::newRow("this device on plain HTTP, E2 on HTTPS")
            << true << false << true << QStringList{"e2 registers"} << asked << e2 << e2;
    }

    void ownDevices()
    {
        QFETCH(bool, named);
        QFETCH(bool, https);
        QFETCH(bool, e2Https);
        QFETCH(QStringList, steps);
        m_named = named;
        m_https = https;
        e2RegistersWithTheAccount();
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
        const bool signedIn = session().isLogined();
        const QString strangerOffer = signedIn ? QStringLiteral("asked") : QStringLiteral("asked unmarked");
        QCOMPARE(offers(*m_impostor), strangerOffer);
        QFETCH(QString, e2Offer);
        if (signedIn || e2Offer != QLatin1String("asked"))
            QCOMPARE(offers(*m_e2), e2Offer);
        else
            QCOMPARE(offers(*m_e2), strangerOffer);
        // Kept before strangers (asked first, never pushed out): E2's record
        // where it is proven (a send to "my device" goes there), never the
        // impostor's.
        QFETCH(QString, target);
        for (const KeyedDevice &known : nearby().state().devices) {
            if (known.device.fingerprint == m_impostor->fingerprint())
                QVERIFY2(!isKeptDevice(c(), known.device), "the impostor's record is kept as an own device's");
            if (known.device.fingerprint == m_e2->fingerprint())
                QCOMPARE(isKeptDevice(c(), known.device), target == QLatin1String("e2"));
        }
        QTEST(lanTarget(), "target");
        QTEST(ownRow(), "row");
        // Naming E2's certificate in its offer proves nothing: the impostor
        // presents its own on the connection.
        QCOMPARE(offers(*m_impostor, m_e2->fingerprint()), strangerOffer);
    }

    // A certificate the account does not name has the roster read again,
    // at most once in a while however often it comes; one the account named
    // since is then taken.
    void anUnnamedCertificateReadsTheRosterAgainAtMostOnceInAWhile()
    {
        e2RegistersWithTheAccount();
        startServer();
        m_e2->serveAsE2(true);
        m_impostor->serveAsE2(true);
        signIn();
        drainCloudRequests(c());
        const auto reads = [this] {
            return std::count_if(m_cloud->requests().cbegin(), m_cloud->requests().cend(),
                                 [](const FakeCloud::Request &r) { return r.path == "/app-api/kvr/device/list"; });
        };
        const auto before = reads();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(registers(*m_impostor, m_impostor->fingerprint()), 409);
        QCOMPARE(reads(), before + 1);
        // E2 makes itself a new certificate and tells the account: within
        // the while, its record is refused; after it, the roster is read
        // again and E2 is proven under the new one.
        m_e2->resetCertificate();
        e2RegistersWithTheAccount();
        QCOMPARE(registers(*m_e2, m_e2->fingerprint()), 409);
        QCOMPARE(reads(), before + 1);
        const auto interval = CloudDevicesNotifier::rereadInterval;
        CloudDevicesNotifier::rereadInterval = std::chrono::milliseconds(0);
        const int status = registers(*m_e2, m_e2->fingerprint());
        CloudDevicesNotifier::rereadInterval = interval;
        QCOMPARE(status, 200);
        QCOMPARE(reads(), before + 2);
        QCOMPARE(lanTarget(), QStringLiteral("e2"));
    }

    // What the person is told of E2 on the local network, in its
    // conversation (under the LAN status) and in its conversation info:
    // what would actually let this device verify it, never to switch
    // 「加密」 on when E2 already serves HTTPS.
    void hintsSayWhatWouldHelp_data()
    {
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("e2Https");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("lanOnline");
        QTest::addColumn<QString>("hint");   // what the hint says, in part; empty for none
        QTest::addColumn<QString>("status"); // the conversation info's line, in part
        QTest::newRow("proven") << true << true << QStringList{"e2 registers"} << true << QString()
                                << QStringLiteral("已验证");
        QTest::newRow("not on the local network")
            << true << true << QStringList{} << false << QString() << QStringLiteral("不在局域网上");
        QTest::newRow("the account names no certificate")
            << false << true << QStringList{"e2 registers"} << false << QStringLiteral("更新青禾渡并重新登录")
            << QStringLiteral("账号中没有此设备的证书");
        QTest::newRow("E2 on plain HTTP") << true << false << QStringList{"e2 announces"} << false
                                          << QStringLiteral("在该设备的设置中打开「加密」") << QStringLiteral("未验证");
        QTest::newRow("another certificate under E2's did")
            << true << true << QStringList{"sign out", "impostor serves as e2", "impostor registers", "sign in"}
            << false << QStringLiteral("没有出示账号为它登记的证书") << QStringLiteral("未验证");
        QTest::newRow("E2 listed under its certificate, not answering where it serves")
            << true << true << QStringList{"sign out", "e2 registers", "e2 goes silent", "sign in"} << false
            << QStringLiteral("请确认本机能连接到它") << QStringLiteral("未验证");
    }

    void hintsSayWhatWouldHelp()
    {
        QFETCH(bool, named);
        QFETCH(bool, e2Https);
        QFETCH(QStringList, steps);
        QFETCH(QString, hint);
        QFETCH(QString, status);
        m_named = named;
        startWith(e2Https, steps);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(waitForPostedCalls());
        ChatTransferModes modes(c());
        modes.setIsCloudChat(true);
        modes.setDid(kE2);
        QTEST(modes.lanOnline(), "lanOnline");
        if (hint.isEmpty())
            QCOMPARE(modes.lanHint(), QString());
        else
            QVERIFY2(modes.lanHint().contains(hint), qPrintable(modes.lanHint()));
        // Never 「加密」 when E2 serves HTTPS already.
        if (e2Https)
            QVERIFY2(!modes.lanHint().contains(QStringLiteral("加密")), qPrintable(modes.lanHint()));
        Device e2;
        e2.did = kE2;
        OwnDeviceTrust trust(c());
        trust.setDevice(e2);
        QVERIFY2(trust.statusText().contains(status), qPrintable(trust.statusText()));
        QCOMPARE(trust.hint(), modes.lanOnline() ? QString() : modes.lanHint());
        QCOMPARE(trust.proven(), modes.lanOnline());
        // The whole certificate the account names, in groups a person compares.
        QCOMPARE(trust.registered(), named);
        QCOMPARE(trust.certificate().remove(QLatin1Char(' ')), named ? m_e2->fingerprint() : QString());
        if (named)
            QCOMPARE(trust.certificate().split(QLatin1Char(' ')).size(), 16);
    }

    // A text under E2's did is E2's only when its sender presents, on its
    // connection, the certificate the account names for E2, whatever the
    // nearby list holds of E2 (nothing, a silent record, one pushed out of
    // the history and a restart, one over plain HTTP where the impostor
    // stands): the impostor's is kept marked with the address it came from,
    // counted as no text of E2's and left out of E2's conversation in the
    // account's history, and stays so once E2 proves itself, whose own text
    // is E2's.
    void aTextUnderAnOwnDevicesIdIsItsOnlyWithItsCertificate_data()
    {
        QTest::addColumn<bool>("e2Https");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("E2 never seen") << true << QStringList{};
        QTest::newRow("E2 silent") << true << QStringList{"e2 registers", "e2 goes silent"};
        QTest::newRow("E2 pushed out of the history, a restart")
            << true << QStringList{"e2 registers", "e2 goes silent", "e2 pushed out", "restart", "sign in"};
        QTest::newRow("E2 seen over plain HTTP where the impostor stands") << false << QStringList{"e2 announces"};
    }
    void aTextUnderAnOwnDevicesIdIsItsOnlyWithItsCertificate()
    {
        QFETCH(bool, e2Https);
        QFETCH(QStringList, steps);
        startWith(e2Https, steps);
        if (QTest::currentTestFailed())
            return;
        const QString key = ImUtils::generateConversationKey(kOwnDid, kE2);
        // Sends a text as E2 with the host's client (presenting its certificate); answers its id.
        const auto textFrom = [&](const Host &host, const QString &text) {
            Device e2 = host.device(host.fingerprint());
            const DirectMessageEntry entry = buildTextMessage(c().read(deviceFullInfoProvider).state(), e2, text);
            const int status = await(postWith(host.client, url(ApiRoute::directMessage), toJsonText(entry))).status;
            return status == 200 ? entry.id : QString();
        };
        const auto inAccountHistory = [&](const QString &text) {
            auto &im = c().read(imMsgProvider);
            await(im.loadLocalMsgList(key, true, session().getUserId()));
            for (const LocalMsgDataTbCompanion &m : im.getMsgList(key))
                if (m.msgData.value_or(QString()) == text)
                    return true;
            return false;
        };
        const auto markOf = [&](const QString &id) {
            for (const UnifyMessage &m : c().read(unifyMessageProvider).timeline(kE2))
                if (m.getId() == id)
                    return m.unprovenFrom;
            return QStringLiteral("not shown");
        };

        const QString forged = textFrom(*m_impostor, QStringLiteral("from the impostor"));
        QVERIFY(!forged.isEmpty());
        QCOMPARE(await(MessageEntityDao(DatabaseHolder::get()).getByMsgId(forged))->unprovenFrom,
                 QStringLiteral("127.0.0.1"));
        QCOMPARE(markOf(forged), QStringLiteral("127.0.0.1"));

        // E2 proves itself where it serves, and speaks as E2.
        m_e2->goSilent();
        m_e2->serveAsE2(true);
        QCOMPARE(registers(*m_e2, m_e2->fingerprint()), 200);
        QVERIFY(ownDeviceOnLan(c(), kE2));
        const QString own = textFrom(*m_e2, QStringLiteral("from e2"));
        QVERIFY(!own.isEmpty());
        QCOMPARE(markOf(own), QString());
        QVERIFY(waitUntil([&] { return inAccountHistory(QStringLiteral("from e2")); }));
        QVERIFY(!inAccountHistory(QStringLiteral("from the impostor")));
        QCOMPARE(markOf(forged), QStringLiteral("127.0.0.1"));
        QCOMPARE(await(MessageEntityDao(DatabaseHolder::get()).getByMsgId(forged))->unprovenFrom,
                 QStringLiteral("127.0.0.1"));
    }

    // A send reaches one of the account's devices only under its certificate:
    // copied into E2's conversation when it went to E2's proven record, not
    // when it went to a record of E2's did over plain HTTP. That one is kept
    // in the local-network history with the address it went to, also after
    // a restart (the conversation shows it by that mark alone).
    void onlyASendToTheProvenDeviceIsCopiedIntoItsConversation()
    {
        e2RegistersWithTheAccount();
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

        // A text to the record over plain HTTP (which does not take it) is
        // kept as failed, with where it went.
        TextMessageSender texts(c());
        bool failed = false;
        await(texts.send(m_impostor->device(m_impostor->fingerprint()), QStringLiteral("to plain"),
                         [&failed](bool delivered, const QString &) { failed = !delivered; }));
        QVERIFY(waitUntil([&] { return failed; }));

        // What this device sent: the files by size ("to plain" 8, "to e2"
        // 5), the text by its words.
        const auto marks = [&] {
            QMap<QString, QString> shown;
            for (const UnifyMessage &m : c().read(unifyMessageProvider).timeline(kE2))
                if (m.sendEntry || m.directMessage->senderDeviceId == kOwnDid)
                    shown.insert(m.directMessage ? m.directMessage->data : QString::number(m.getFileSize()),
                                 m.unprovenTo);
            return shown;
        };
        const QMap<QString, QString> expected{{QStringLiteral("8"), QStringLiteral("127.0.0.1")},
                                              {QStringLiteral("5"), QString()},
                                              {QStringLiteral("to plain"), QStringLiteral("127.0.0.1")}};
        QCOMPARE(marks(), expected);
        step(QStringLiteral("restart"));
        await(c().read(unifyMessageProvider).initHistory());
        QCOMPARE(marks(), expected);
    }

    // What a sender naming E2 sends is copied into E2's conversation in the
    // account's history only when it proved to be E2; a stranger's session
    // stays out of it (here, with quick-save on, taken without asking).
    void onlyTheProvenDeviceIsCopiedIntoItsConversation()
    {
        e2RegistersWithTheAccount();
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

// A GUI application: received texts go on the clipboard.
QTEST_MAIN(TestOwnDeviceTrust)
#include "test_own_device_trust.moc"
