// The receive side of an offer over loopback: the real LAN server answered
// through the notifier's operations, the peer client as the sender.
#include "core/identity/device_info.h"
#include "core/identity/security_context.h"
#include "core/logging/in_app_logs.h"
#include "core/settings/persistence_service.h"
#include "core/settings/settings_notifier.h"
#include "database/daos/message_entity_dao.h"
#include "database/database_holder.h"
#include "cloud/account/cloud_devices_notifier.h"
#include "nearby/chat/direct_message_notifier.h"
#include "nearby/chat/unify_message_provider.h"
#include "nearby/clipboard/clipboard_history_notifier.h"
#include "nearby/clipboard/clipboard_notifier.h"
#include "nearby/clipboard/device_setting_notifier.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/transfer/send_history_notifier.h"
#include "database/sql/sql_connection.h"
#include "nearby/api_route.h"
#include "nearby/discovery/announcement_intake.h"
#include "nearby/discovery/device_claims.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/multicast_service.h"
#include "nearby/model/multicast_dto.h"
#include "core/util/monotonic_clock.h"
#include "nearby/http/http_client_set.h"
#include "nearby/http/http_server.h"
#include "nearby/http/detail/network_io.h"
#include "nearby/discovery/scan_facade.h"
#include "nearby/model/connect_dto.h"
#include "nearby/model/info_dto.h"
#include "nearby/model/register_dto.h"
#include "model/nearby/peer_bounds.h"
#include "nearby/server/selected_receiving_files_notifier.h"
#include "nearby/server/server_notifier.h"
#include "core/shell/window_visibility.h"
#include "home/chat/local_chat_model.h"
#include "home/desktop/pc_ui_state_notifier.h"
#include "nearby/transfer/progress_notifier.h"
#include "nearby/transfer/receive_history_notifier.h"
#include "database/database_test_support.h"
#include "support/test_env.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>
#include <QWindow>
#include <QtTest>

#include <sys/socket.h>

#include <boost/asio/post.hpp>

#include <future>

#include "support/await_future.h"
#include "support/sender_requests.h"
#include "support/wait.h"

using namespace kvr;
using kvr::test::await;
using kvr::test::Reply;

namespace {

struct Offered {
    QString id;
    QString fileName;
    QByteArray content;
    QString mime = QStringLiteral("application/octet-stream");
    std::optional<QString> preview;
    std::optional<QString> key; // the offer's key for the file when not its id
};

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

QByteArray message(const QString &text)
{
    return QJsonDocument(QJsonObject{{"message", text}}).toJson(QJsonDocument::Compact);
}

// The body of a direct message from did-sender to this host.
QJsonObject directText(const QString &id, const QString &text)
{
    return QJsonObject{{"id", id},
                       {"messageType", 1},
                       {"data", text},
                       {"senderAlias", "Sender"},
                       {"senderDeviceId", "did-sender"},
                       {"receiverAlias", "Host"},
                       {"receiverDeviceId", "did-host"},
                       {"status", 0},
                       {"timestamp", "2025-05-01T10:00:00.000"}};
}
QStringList idsOf(const QList<UnifyMessage> &list)
{
    QStringList ids;
    for (const UnifyMessage &m : list)
        ids << m.getId();
    return ids;
}
QStringList idsOf(const QList<DirectMessageEntry> &list)
{
    QStringList ids;
    for (const DirectMessageEntry &m : list)
        ids << m.id;
    return ids;
}
QByteArray compact(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

} // namespace

class TestReceiveRoutes : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> m_home;
    std::unique_ptr<QTemporaryDir> m_inbox;
    std::unique_ptr<Container> m_container;
    int m_port = 0;

    Container &c() { return *m_container; }
    ServerNotifier &server() { return c().read(serverProvider); }
    std::optional<ReceiveSessionState> session() { return server().state() ? server().state()->session : std::nullopt; }
    QString inbox(const QString &name = {}) { return name.isEmpty() ? m_inbox->path() : m_inbox->filePath(name); }

    QString url(ApiRoute route, const QString &query = {}) { return test::localRouteUrl(m_port, route, query); }

    // A request from the sender (127.0.0.1) through the logged 30-day client.
    QFuture<Reply> send(const QString &fullUrl, const QByteArray &body)
    {
        return test::postAsSender(c(), fullUrl, body);
    }
    Reply post(const QString &fullUrl, const QByteArray &body = {}) { return await(send(fullUrl, body)); }

    // The same request from another local address (127.0.0.2, or the one given).
    Reply postFromOtherAddress(const QString &fullUrl, const QByteArray &body = {},
                               const QString &address = QStringLiteral("127.0.0.2"))
    {
        return test::postFromAddress(address, fullUrl, body);
    }

    // The files object is written in the given order (QJsonObject would sort it).
    QByteArray offer(const QList<Offered> &files, int senderPort = 9, const QString &alias = QStringLiteral("Sender"),
                     const QString &did = QStringLiteral("did-sender"))
    {
        QByteArrayList entries;
        for (const Offered &f : files) {
            QJsonObject o{{"id", f.id}, {"fileName", f.fileName}, {"size", f.content.size()}, {"fileType", f.mime}};
            if (f.preview)
                o.insert("preview", *f.preview);
            entries << '"' + f.key.value_or(f.id).toUtf8() + "\":" + QJsonDocument(o).toJson(QJsonDocument::Compact);
        }
        const QJsonObject info{{"alias", alias},          {"version", "2.0"},           {"deviceModel", "Linux"},
                               {"deviceType", "desktop"}, {"fingerprint", "FP-" + did}, {"port", senderPort},
                               {"protocol", "http"},      {"download", false},          {"did", did}};
        return "{\"info\":" + QJsonDocument(info).toJson(QJsonDocument::Compact) + ",\"files\":{" + entries.join(',') +
            "}}";
    }

    DirectMessageNotifier &texts() { return c().read(directMessageProvider); }
    const QList<UnifyMessage> &senderTimeline() { return c().read(unifyMessageProvider).timeline("did-sender"); }
    std::optional<MessageEntityTbData> row(const QString &id)
    {
        return await(MessageEntityDao(DatabaseHolder::get()).getByMsgId(id));
    }
    int rowCount() { return int(await(MessageEntityDao(DatabaseHolder::get()).getList()).size()); }

    QList<Offered> threeFiles()
    {
        return {{"f1", "one.bin", randomBytes(1000)}, {"f2", "two.bin", randomBytes(10)}, {"f3", "three.bin", "xyz"}};
    }

    // Sends the offer and waits until the server holds it waiting for the user.
    QFuture<Reply> offerWaiting(const QByteArray &body)
    {
        auto reply = send(url(ApiRoute::prepareUpload), body);
        QDeadlineTimer deadline(10000);
        while (!(session() && session()->status == SessionStatus::waiting) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return reply;
    }

    QJsonObject tokensOf(const Reply &reply)
    {
        return QJsonDocument::fromJson(reply.body).object().value("files").toObject();
    }

    Reply upload(const QString &sessionId, const QString &fileId, const QString &token, const QByteArray &body)
    {
        return post(
            url(ApiRoute::upload, QStringLiteral("sessionId=%1&fileId=%2&token=%3").arg(sessionId, fileId, token)),
            body);
    }

    // Offers `files`, accepts them all and starts the upload of the first one
    // on `socket`: its headers and the first half of its body, until the
    // session shows it sending. False when any step failed.
    [[nodiscard]] bool startHalfUpload(QTcpSocket &socket, const QList<Offered> &files, QString *sessionId)
    {
        auto pending = offerWaiting(offer(files));
        QMap<QString, QString> selection;
        for (const Offered &f : files)
            selection.insert(f.id, f.fileName);
        server().acceptFileRequest(selection);
        const Reply accepted = await(pending);
        if (!session())
            return false;
        *sessionId = session()->sessionId;
        const Offered &first = files.first();
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
        if (!socket.waitForConnected(2000))
            return false;
        socket.write(
            "POST " + apiRouteV2Path(ApiRoute::upload).toUtf8() + "?sessionId=" + sessionId->toUtf8() +
            "&fileId=" + first.id.toUtf8() + "&token=" + tokensOf(accepted).value(first.id).toString().toUtf8() +
            " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " + QByteArray::number(first.content.size()) +
            "\r\n\r\n" + first.content.left(first.content.size() / 2));
        return socket.waitForBytesWritten(2000) &&
            QTest::qWaitFor([&] { return session() && session()->files.value(first.id).status == FileStatus::sending; },
                            5000);
    }

    // All the socket receives until its peer closes it (10 s at most).
    static QByteArray readToClose(QTcpSocket &socket)
    {
        QByteArray raw;
        QDeadlineTimer deadline(10000);
        while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            socket.waitForReadyRead(5);
            raw += socket.readAll();
        }
        return raw + socket.readAll();
    }

    // D's own server, answering info as D where it runs (over HTTPS with D's
    // certificate when `https`), and D's record as this device knows it: at
    // 127.0.0.2, allowed to sync its clipboard. `serves` is "known" (at
    // 127.0.0.2), "claimed" (at 127.0.0.1, where the claims come from) or
    // "nowhere" (its port closed again).
    struct PeerD {
        std::shared_ptr<HttpServer> server;
        int port = 0;
        Device record;
    };
    static const StoredSecurityContext &dIdentity()
    {
        static const StoredSecurityContext identity = generateSecurityContext();
        return identity;
    }
    static const StoredSecurityContext &otherIdentity()
    {
        static const StoredSecurityContext identity = generateSecurityContext();
        return identity;
    }
    static std::shared_ptr<HttpServer> serveInfoAsD(const QString &host, bool https, int port = 0)
    {
        InfoDto dInfo;
        dInfo.alias = QStringLiteral("D");
        dInfo.fingerprint = dIdentity().certificateHash;
        dInfo.did = QStringLiteral("did-d");
        HttpRouter router;
        router.get(apiRouteV2Path(ApiRoute::info), [dInfo](const HttpServerRequest &) {
            return QtFuture::makeReadyFuture(HttpServerResponse::json(200, toJson(dInfo)));
        });
        // A text sent to D is taken.
        router.post(apiRouteV2Path(ApiRoute::directMessage),
                    [](const HttpServerRequest &) { return QtFuture::makeReadyFuture(HttpServerResponse::json(200)); });
        HttpServerConfig config;
        config.host = host;
        config.port = port;
        config.https = https;
        config.privateKeyPem = dIdentity().privateKey.toUtf8();
        config.certificatePem = dIdentity().certificate.toUtf8();
        return await(HttpServer::start(config, router));
    }
    PeerD knowD(bool https, const QString &serves)
    {
        // The stored history outlives a test: a row that failed may have left D in it.
        auto &nearby = c().read(nearbyDevicesProvider);
        if (const auto left = nearby.getByDid(QStringLiteral("did-d")))
            await(nearby.removeDevice(*left));
        PeerD d;
        d.server = serveInfoAsD(
            serves == QLatin1String("claimed") ? QStringLiteral("127.0.0.1") : QStringLiteral("127.0.0.2"), https);
        d.port = d.server->port();
        if (serves == QLatin1String("nowhere"))
            await(d.server->close());
        d.record.did = QStringLiteral("did-d");
        d.record.ip = QStringLiteral("127.0.0.2");
        d.record.version = QStringLiteral("2.0");
        d.record.port = d.port;
        d.record.https = https;
        d.record.fingerprint = dIdentity().certificateHash;
        d.record.alias = QStringLiteral("D");
        d.record.allIps = QStringList{QStringLiteral("127.0.0.2")};
        await(c().read(nearbyDevicesProvider).registerDevice(d.record));
        await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-d"), true));
        c().read(settingsProvider).setAutoSyncClipboard(true);
        return d;
    }
    static QByteArray clipboardFromD(const QString &text)
    {
        return compact(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                   {"messageType", 2},
                                   {"data", QString::fromLatin1(text.toUtf8().toBase64())},
                                   {"senderAlias", "D"},
                                   {"senderDeviceId", "did-d"},
                                   {"receiverAlias", "Host"},
                                   {"receiverDeviceId", "did-host"},
                                   {"status", 0},
                                   {"timestamp", "2025-05-01T10:00:00.000"},
                                   {"base64Encoded", true}});
    }
    // D's own register body, from its own address.
    static QByteArray registerBodyOf(const Device &d)
    {
        return compact(QJsonObject{{"did", *d.did},
                                   {"alias", d.alias},
                                   {"version", "2.0"},
                                   {"deviceType", "desktop"},
                                   {"fingerprint", d.fingerprint},
                                   {"port", d.port},
                                   {"protocol", d.https ? "https" : "http"}});
    }
    // The device as the history stores it.
    std::optional<Device> storedD()
    {
        for (const Device &s : c().read(persistenceProvider)->getDevices())
            if (s.did == QStringLiteral("did-d"))
                return s;
        return std::nullopt;
    }
    // The real D, back at its known address while this device serves plain
    // HTTP, is taken at once and its clipboard with it.
    void realDReturns(const PeerD &d)
    {
        QCOMPARE(postFromOtherAddress(url(ApiRoute::register_), registerBodyOf(d.record)).status, 200);
        QCOMPARE(c().read(nearbyDevicesProvider).getByDid(QStringLiteral("did-d"))->ip, QStringLiteral("127.0.0.2"));
        QCOMPARE(postFromOtherAddress(url(ApiRoute::syncClipboard), clipboardFromD("from the real D")).status, 200);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("from the real D"));
    }

    // A known device at `ip` serving HTTPS under a certificate of its own.
    Device knownHttpsDevice(const QString &name, const QString &ip)
    {
        Device k;
        k.did = QStringLiteral("did-") + name;
        k.ip = ip;
        k.version = QStringLiteral("2.0");
        k.port = 9;
        k.https = true;
        k.fingerprint = QStringLiteral("FP-") + name;
        k.alias = name;
        await(c().read(nearbyDevicesProvider).registerDevice(k));
        return k;
    }

    // The container goes, its server stopped; the history stays.
    void cleanupKeepingRows()
    {
        await(server().stopServer());
        m_container.reset();
        PersistenceService::resetForTests();
    }

    // A fresh container over an empty receive folder, its server started.
    void start(std::vector<Container::Override> overrides = {})
    {
        m_inbox = std::make_unique<QTemporaryDir>();
        PersistenceService::resetForTests();
        auto service = PersistenceService::initialize();
        DeviceInfoResult raw{QStringLiteral("did-host"), DeviceType::desktop, QStringLiteral("Linux"),
                             QStringLiteral("box")};
        overrides.push_back(overrideWith(persistenceProvider, service));
        overrides.push_back(overrideWith(deviceRawInfoProvider, raw));
        m_container = std::make_unique<Container>(std::move(overrides));
        c().read(settingsProvider).setDestination(m_inbox->path());
        c().read(settingsProvider).setQuickSave(false);
        const auto state = await(server().startServer(QStringLiteral("Host"), false, 0));
        QVERIFY(state);
        m_port = state->port;
    }

private slots:
    void initTestCase()
    {
        PersistenceService::resetForTests();
        m_home = std::make_unique<test::IsolatedHome>();
    }

    void init() { start(); }

    void cleanup()
    {
        await(DatabaseHolder::get().run<void>([](SqlConnection &db) { db.execute("DELETE FROM message_entity_tb"); }));
        cleanupKeepingRows();
    }

    // The user's answer decides the reply to the waiting offer.
    void answersToAnOffer_data()
    {
        QTest::addColumn<bool>("decline");
        QTest::addColumn<QStringList>("accepted");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("all") << false << QStringList{"f1", "f2", "f3"} << 200 << QByteArray();
        QTest::newRow("part") << false << QStringList{"f1", "f3"} << 200 << QByteArray();
        QTest::newRow("nothing") << false << QStringList{} << 204 << QByteArray();
        QTest::newRow("declined") << true << QStringList{} << 403 << message("File request declined by recipient");
    }
    void answersToAnOffer()
    {
        QFETCH(bool, decline);
        QFETCH(QStringList, accepted);
        QFETCH(int, status);
        QFETCH(QByteArray, body);

        QSignalSpy asked(&server(), &ServerNotifier::receivePageRequested);
        QSignalSpy progressPage(&server(), &ServerNotifier::progressPageRequested);
        auto pending = offerWaiting(offer(threeFiles()));
        QVERIFY(session());
        QCOMPARE(asked.size(), 1);
        QCOMPARE(session()->sender.ip, QStringLiteral("127.0.0.1"));
        QCOMPARE(session()->sender.alias, QStringLiteral("Sender"));
        QCOMPARE(session()->destinationDirectory, inbox());
        QCOMPARE(session()->files.keys(), (QList<QString>{"f1", "f2", "f3"}));
        QVERIFY(!pending.isFinished());

        if (decline) {
            server().declineFileRequest();
        } else {
            QMap<QString, QString> selection;
            for (const QString &id : accepted)
                selection.insert(id, QStringLiteral("renamed-") + id);
            server().acceptFileRequest(selection);
        }
        const Reply reply = await(pending);
        QCOMPARE(reply.status, status);
        QCOMPARE(progressPage.size(), 0);
        if (status != 200) {
            QCOMPARE(reply.body, body);
            QVERIFY(!session());
            return;
        }
        const QJsonObject answer = QJsonDocument::fromJson(reply.body).object();
        QCOMPARE(answer.value("sessionId").toString(), session()->sessionId);
        const QJsonObject tokens = answer.value("files").toObject();
        QCOMPARE(tokens.keys(), accepted);
        QCOMPARE(session()->status, SessionStatus::sending);
        QVERIFY(!session()->responseHandler);
        const auto state = session();
        for (const ReceivingFile &file : state->files) {
            if (accepted.contains(file.file.id)) {
                QCOMPARE(file.status, FileStatus::queue);
                QCOMPARE(file.token, std::optional<QString>(tokens.value(file.file.id).toString()));
                QCOMPARE(file.desiredName, std::optional<QString>(QStringLiteral("renamed-") + file.file.id));
            } else {
                QCOMPARE(file.status, FileStatus::skipped);
                QVERIFY(!file.token && !file.desiredName);
            }
        }
        // The tokens stay out of the printed and QML forms of the session,
        // and the reply's tokens never reach the in-app HTTP log.
        QVERIFY(!toString(*session()).contains(tokens.value(accepted.first()).toString()));
        const QByteArray qmlForm = QJsonDocument::fromVariant(server().stateVariant()).toJson();
        QVERIFY(qmlForm.contains("renamed-f1"));
        QVERIFY(!qmlForm.contains(tokens.value(accepted.first()).toString().toUtf8()));
        for (const LogEntry &entry : c().read(httpLogsProvider).state())
            for (const QString &id : accepted)
                QVERIFY2(!entry.log.contains(tokens.value(id).toString()), qPrintable(entry.log));
    }

    void offersRefused()
    {
        QCOMPARE(post(url(ApiRoute::prepareUpload), "{x").body, message("Request body malformed"));
        QCOMPARE(post(url(ApiRoute::prepareUpload), R"({"info":{"alias":"S"},"files":{"a":{"id":"a"}}})").status, 400);
        const Reply none = post(url(ApiRoute::prepareUpload), R"({"info":{"alias":"S"},"files":{}})");
        QCOMPARE(none.status, 400);
        QCOMPARE(none.body, message("Request must contain at least one file"));
        QVERIFY(!session());

        auto first = offerWaiting(offer(threeFiles()));
        const Reply busy = post(url(ApiRoute::prepareUpload), offer(threeFiles()));
        QCOMPARE(busy.status, 409);
        QCOMPARE(busy.body, message("Blocked by another session"));
        server().acceptFileRequest({{"f1", "one.bin"}});
        QCOMPARE(await(first).status, 200);
        QCOMPARE(post(url(ApiRoute::prepareUpload), offer(threeFiles())).status, 409); // sending blocks too
    }

    void senderCancels()
    {
        QSignalSpy closed(&server(), &ServerNotifier::receivePageCloseRequested);
        auto pending = offerWaiting(offer(threeFiles()));
        QCOMPARE(postFromOtherAddress(url(ApiRoute::cancel)).body, message("No permission"));
        QCOMPARE(session()->status, SessionStatus::waiting);

        // While waiting the sender does not know the session id yet.
        const Reply cancelled = post(url(ApiRoute::cancel));
        QCOMPARE(cancelled.status, 200);
        QCOMPARE(cancelled.body, QByteArray("{}"));
        QCOMPARE(session()->status, SessionStatus::canceledBySender);
        QVERIFY(session()->endTime);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(await(pending).status, 500);      // the withdrawn offer does not hang
        server().acceptFileRequest({{"f1", "x"}}); // too late: changes nothing
        QCOMPARE(session()->status, SessionStatus::canceledBySender);

        // A cancelled session does not block the next offer.
        auto next = offerWaiting(offer(threeFiles()));
        server().acceptFileRequest({{"f1", "one.bin"}, {"f2", "two.bin"}});
        const Reply accepted = await(next);
        QCOMPARE(accepted.status, 200);
        const QString id = session()->sessionId;
        QCOMPARE(post(url(ApiRoute::cancel, "sessionId=wrong")).body, message("No permission"));
        QCOMPARE(postFromOtherAddress(url(ApiRoute::cancel, "sessionId=" + id)).status, 403);
        QCOMPARE(session()->status, SessionStatus::sending);
        QCOMPARE(post(url(ApiRoute::cancel, "sessionId=" + id)).status, 200);
        QCOMPARE(session()->status, SessionStatus::canceledBySender);
        QCOMPARE(closed.size(), 1); // no receive page to close while sending
        const Reply late = upload(id, "f1", tokensOf(accepted).value("f1").toString(), "x");
        QCOMPARE(late.body, message("Recipient is in wrong state"));
        QCOMPARE(post(url(ApiRoute::cancel, "sessionId=" + id)).status, 403); // final state
    }

    void receiverCancelsAndTellsTheSender()
    {
        QStringList heard;
        HttpRouter router;
        router.post(apiRouteV2Path(ApiRoute::cancel), [&heard](const HttpServerRequest &request) {
            heard << request.queryValue(QStringLiteral("sessionId")).value_or(QStringLiteral("(none)"));
            return QtFuture::makeReadyFuture(HttpServerResponse::json(200));
        });
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        auto sender = await(HttpServer::start(config, std::move(router)));

        auto pending = offerWaiting(offer(threeFiles(), sender->port()));
        server().acceptFileRequest({{"f1", "one.bin"}});
        QCOMPARE(await(pending).status, 200);
        const QString id = session()->sessionId;
        c().read(progressProvider).setProgress(id, "f1", 0.5);
        server().cancelSession();
        QVERIFY(!session());
        QCOMPARE(c().read(progressProvider).getProgress(id, "f1"), 0.0);
        QTRY_COMPARE_WITH_TIMEOUT(heard, QStringList{id}, 5000);
        await(sender->close());
    }

    // Each refusal in its order, and a token that survives a refused attempt.
    void uploadRefusals()
    {
        QCOMPARE(upload("s", "f1", "t", "x").body, message("No session"));
        auto pending = offerWaiting(offer(threeFiles()));
        QCOMPARE(postFromOtherAddress(url(ApiRoute::upload, "sessionId=s&fileId=f1&token=t")).status, 403);
        QCOMPARE(upload("s", "f1", "t", "x").body, message("Recipient is in wrong state"));
        server().acceptFileRequest({{"f1", "one.bin"}, {"f3", "three.bin"}});
        const Reply accepted = await(pending);
        const QString id = session()->sessionId;
        const QString t1 = tokensOf(accepted).value("f1").toString();
        const QString t3 = tokensOf(accepted).value("f3").toString();

        struct Case {
            const char *name;
            Reply reply;
            int status;
            QByteArray body;
        };
        const QString q = QStringLiteral("sessionId=%1&fileId=f1&token=%2").arg(id, t1);
        const Case cases[] = {
            {"other address", postFromOtherAddress(url(ApiRoute::upload, q), "x"), 403,
             message("Invalid IP address: 127.0.0.2")},
            {"no token", post(url(ApiRoute::upload, "sessionId=" + id + "&fileId=f1")), 400,
             message("Missing parameters")},
            {"no session id, wrong token", post(url(ApiRoute::upload, "fileId=f1&token=bad")), 400,
             message("Missing parameters")},
            {"wrong session id", upload("other", "f1", t1, "x"), 403, message("Invalid session id")},
            {"skipped file", upload(id, "f2", t1, "x"), 403, message("Invalid token")},
            {"unknown file", upload(id, "f9", t1, "x"), 403, message("Invalid token")},
            {"wrong token", upload(id, "f1", t3, "x"), 403, message("Invalid token")},
        };
        for (const Case &c : cases) {
            QVERIFY2(c.reply.status == c.status, c.name);
            QVERIFY2(c.reply.body == c.body, qPrintable(QString::fromLatin1(c.name) + ": " + c.reply.body));
        }
        QCOMPARE(session()->files.value("f1").status, FileStatus::queue);

        const QByteArray content(1000, 'a');
        QCOMPARE(upload(id, "f1", t1, content).status, 200);
        const Reply again = upload(id, "f1", t1, content);
        QCOMPARE(again.body, message("Invalid token"));
        QCOMPARE(session()->files.value("f1").status, FileStatus::finished);
        QCOMPARE(session()->status, SessionStatus::sending);
    }

    // Accepted files arrive byte-identical under the saving-path rules, are
    // listed in the history, and the finished file offer closes itself.
    void savesFilesAndRecordsThem()
    {
        QFile existing(inbox("a.txt"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep me");
        existing.close();
        QSignalSpy progressClosed(&server(), &ServerNotifier::progressPageCloseRequested);

        const QList<Offered> files{{"f1", "a.txt", randomBytes(3 * 1024 * 1024), "text/plain"},
                                   {"f2", "docs/a.txt", "inner", "text/plain"},
                                   {"f3", "../../x.txt", "escaped", "text/plain"},
                                   {"f4", "empty.bin", QByteArray()}};
        auto pending = offerWaiting(offer(files));
        QVERIFY(session()->containsDirectories());
        QMap<QString, QString> all;
        for (const Offered &f : files)
            all.insert(f.id, f.fileName);
        server().acceptFileRequest(all);
        const Reply accepted = await(pending);
        const QString id = session()->sessionId;
        for (const Offered &f : files) {
            QCOMPARE(upload(id, f.id, tokensOf(accepted).value(f.id).toString(), f.content).status, 200);
            if (f.id != "f4")
                QCOMPARE(c().read(progressProvider).getProgress(id, f.id), 1.0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!session(), 5000);
        QCOMPARE(progressClosed.size(), 1);
        QCOMPARE(c().read(progressProvider).getFinishedCount(id), 0);

        auto read = [this](const QString &name) {
            QFile f(inbox(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
        };
        QCOMPARE(read("a.txt"), QByteArray("keep me"));
        QVERIFY(read("a-2.txt") == files[0].content);
        QCOMPARE(read("docs/a.txt"), QByteArray("inner"));
        QCOMPARE(read("x.txt"), QByteArray("escaped"));
        QCOMPARE(read("empty.bin"), QByteArray());

        QTRY_COMPARE_WITH_TIMEOUT(c().read(receiveHistoryProvider).state().size(), 4, 5000);
        const ReceiveHistoryEntry newest = c().read(receiveHistoryProvider).state().first();
        QCOMPARE(newest.id, ReceiveHistoryNotifier::entryId(id, "f4"));
        QCOMPARE(newest.path, std::optional<QString>(inbox("empty.bin")));
        QCOMPARE(newest.senderAlias, QStringLiteral("Sender"));
        QCOMPARE(newest.senderDeviceId, std::optional<QString>(QStringLiteral("did-sender")));
        bool sawFirst = false;
        for (const auto &entry : c().read(receiveHistoryProvider).state())
            sawFirst = sawFirst ||
                (entry.id == ReceiveHistoryNotifier::entryId(id, "f1") && entry.path == inbox("a-2.txt") &&
                 entry.fileSize == 3 * 1024 * 1024);
        QVERIFY(sawFirst);
        // Each is listed under the name it was saved under.
        QMap<QString, QString> names;
        for (const auto &entry : c().read(receiveHistoryProvider).state())
            names.insert(entry.id, entry.fileName);
        QCOMPARE(names.value(ReceiveHistoryNotifier::entryId(id, "f1")), QStringLiteral("a-2.txt"));
        QCOMPARE(names.value(ReceiveHistoryNotifier::entryId(id, "f2")), QStringLiteral("docs/a.txt"));
        QCOMPARE(names.value(ReceiveHistoryNotifier::entryId(id, "f3")), QStringLiteral("x.txt"));
    }

    // File ids are the sender's choice. One reused, by another sender or by
    // the same one in a later session, adds a history row and replaces none.
    void aReusedFileIdKeepsEveryHistoryRow()
    {
        struct Round {
            QString alias, did, fileName;
        };
        const QList<Round> rounds{{"Sender", "did-sender", "first.txt"},
                                  {"Other", "did-other", "second.txt"},
                                  {"Sender", "did-sender", "third.txt"}};
        for (const Round &round : rounds) {
            auto pending =
                offerWaiting(offer({{"f1", round.fileName, round.fileName.toUtf8()}}, 9, round.alias, round.did));
            QVERIFY(session());
            server().acceptFileRequest({{"f1", round.fileName}});
            const Reply accepted = await(pending);
            QCOMPARE(
                upload(session()->sessionId, "f1", tokensOf(accepted).value("f1").toString(), round.fileName.toUtf8())
                    .status,
                200);
            QTRY_VERIFY_WITH_TIMEOUT(!session(), 5000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(c().read(receiveHistoryProvider).state().size(), 3, 5000);
        QStringList stored;
        for (const MessageEntityTbData &r : await(MessageEntityDao(DatabaseHolder::get()).getList()))
            if (r.msgEntityType == QLatin1String("fileReceive"))
                stored << r.senderDeviceId + QLatin1Char(' ') + QFileInfo(r.path).fileName();
        stored.sort();
        QCOMPARE(stored, (QStringList{"did-other second.txt", "did-sender first.txt", "did-sender third.txt"}));
        // Each file is listed once in its sender's conversation.
        QCOMPARE(c().read(unifyMessageProvider).timeline("did-sender").size(), 2);
        QCOMPARE(c().read(unifyMessageProvider).timeline("did-other").size(), 1);
    }

    void aFailedFileEndsTheSessionWithErrors()
    {
        QSignalSpy closed(&server(), &ServerNotifier::progressPageCloseRequested);
        auto pending = offerWaiting(offer({{"f1", "long.bin", "1234"}, {"f2", "ok.bin", "ok"}}));
        server().acceptFileRequest({{"f1", "long.bin"}, {"f2", "ok.bin"}});
        const Reply accepted = await(pending);
        const QString id = session()->sessionId;
        QCOMPARE(upload(id, "f2", tokensOf(accepted).value("f2").toString(), "ok").status, 200);
        // Longer than offered: stopped, nothing left behind.
        const Reply failed = upload(id, "f1", tokensOf(accepted).value("f1").toString(), "1234567890");
        QCOMPARE(failed.status, 500);
        QCOMPARE(failed.body, message("Could not save file"));
        QCOMPARE(session()->files.value("f1").errorMessage, std::optional<QString>("收到的内容与文件大小不符"));
        QVERIFY(!QFile::exists(inbox("long.bin")));
        QCOMPARE(session()->status, SessionStatus::finishedWithErrors);
        QCOMPARE(session()->files.value("f1").status, FileStatus::failed);
        QCOMPARE(session()->files.value("f2").status, FileStatus::finished);
        QCOMPARE(c().read(progressProvider).getFinishedCount(id), 1);
        QVERIFY(c().read(progressProvider).getProgress(id, "f1") < 1.0);
        // The session stays for its page to show the failed file.
        QTest::qWait(100);
        QVERIFY(session());
        QCOMPARE(closed.size(), 0);
    }

    // The sender ends its session while one accepted file never came (it
    // could not read it): the files that arrived stay arrived, the missing
    // one fails, and the session ends with errors at once. It stays for its
    // page until that closes it; a new offer replaces it meanwhile.
    void theSenderEndingItsSessionFailsTheMissingFile()
    {
        QSignalSpy closed(&server(), &ServerNotifier::progressPageCloseRequested);
        const QList<Offered> files = threeFiles();
        auto pending = offerWaiting(offer(files));
        server().acceptFileRequest({{"f1", "one.bin"}, {"f2", "two.bin"}, {"f3", "three.bin"}});
        const Reply accepted = await(pending);
        const QString id = session()->sessionId;
        const QJsonObject tokens = tokensOf(accepted);
        QCOMPARE(upload(id, "f1", tokens.value("f1").toString(), files[0].content).status, 200);
        QCOMPARE(upload(id, "f3", tokens.value("f3").toString(), files[2].content).status, 200);
        QCOMPARE(session()->status, SessionStatus::sending);

        QCOMPARE(post(url(ApiRoute::cancel, "sessionId=" + id)).status, 200);
        QCOMPARE(session()->status, SessionStatus::finishedWithErrors);
        QVERIFY(session()->endTime);
        QCOMPARE(session()->files.value("f1").status, FileStatus::finished);
        QCOMPARE(session()->files.value("f3").status, FileStatus::finished);
        QCOMPARE(session()->files.value("f2").status, FileStatus::failed);
        QVERIFY(!session()->files.value("f2").errorMessage.value_or(QString()).isEmpty());
        // What arrived is counted, not what failed.
        QCOMPARE(c().read(progressProvider).getFinishedCount(id), 2);
        QCOMPARE(c().read(progressProvider).getProgress(id, "f2"), 0.0);
        QCOMPARE(QDir(inbox()).entryList(QDir::Files, QDir::Name), (QStringList{"one.bin", "three.bin"}));
        QTest::qWait(100);
        QVERIFY(session());
        QCOMPARE(closed.size(), 0);

        auto next = offerWaiting(offer({{"g1", "next.bin", "n"}}));
        QCOMPARE(session()->files.keys(), QStringList{"g1"});
        server().declineFileRequest();
        QCOMPARE(await(next).status, 403);
    }

    // A sender that stops sending in the middle of a file (its link went
    // down): the upload fails once no byte came for the stall time, the file
    // counts as failed, not arrived, and the session ends with errors.
    void aStalledUploadFailsInTime()
    {
        cleanup();
        start({overrideWith(transferStallProvider, std::chrono::milliseconds(300))});
        QTcpSocket socket;
        QString id;
        QVERIFY(startHalfUpload(socket, {{"f1", "half.bin", randomBytes(4000)}}, &id));
        QVERIFY(test::waitUntil([&] { return session() && session()->status == SessionStatus::finishedWithErrors; }));
        QCOMPARE(session()->files.value("f1").status, FileStatus::failed);
        QCOMPARE(c().read(progressProvider).getFinishedCount(id), 0);
        QVERIFY(QDir(inbox()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        socket.abort();
    }

    // A cancel while an upload is under way is the sender giving up: the
    // session is cancelled, the file being received fails with it.
    // A body that breaks off fails its file with the reason in Chinese (the
    // receiver's dialog shows it), never the connection library's words.
    void aBodyThatBreaksOffShowsWhy_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the sender closes") << false << QStringLiteral("传输提前结束，文件不完整");
        QTest::newRow("the sender resets") << true << QStringLiteral("连接被对方断开");
    }
    void aBodyThatBreaksOffShowsWhy()
    {
        QFETCH(bool, reset);
        QFETCH(QString, reason);
        QTcpSocket socket;
        QString id;
        QVERIFY(startHalfUpload(socket, {{"f1", "cut.bin", randomBytes(100000)}, {"f2", "b.bin", "b"}}, &id));
        if (reset) {
            const linger hard{1, 0};
            ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        socket.close();
        QTRY_COMPARE_WITH_TIMEOUT(session()->files.value("f1").status, FileStatus::failed, 10000);
        QCOMPARE(session()->files.value("f1").errorMessage, std::optional<QString>(reason));
        QVERIFY(!QFile::exists(inbox("cut.bin")));
    }

    // The sender goes away in the middle of a file with more to come (its
    // link went down, it was killed): the receiving session does not wait
    // for files that will never come. A body that stopped coming for the
    // stall time ends the session at once; a connection that ended gives the
    // sender the stall time to go on with its next file. Either way the
    // missing files fail with a reason, nothing counts as arrived, and the
    // next offer is taken. A sender that does go on is not cut off.
    void aSenderThatGoesAwayEndsTheSession_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("stallMs");
        QTest::newRow("its bytes stop") << QStringLiteral("stops") << 300;
        QTest::newRow("its connection ends") << QStringLiteral("closes") << 300;
        QTest::newRow("its connection ends, it goes on") << QStringLiteral("goes on") << 5000;
    }
    void aSenderThatGoesAwayEndsTheSession()
    {
        QFETCH(QString, how);
        QFETCH(int, stallMs);
        cleanup();
        start({overrideWith(transferStallProvider, std::chrono::milliseconds(stallMs))});
        const QList<Offered> files = threeFiles();
        QTcpSocket socket;
        QString id;
        QVERIFY(startHalfUpload(socket, files, &id));
        QMap<QString, QString> due; // the tokens of the files still to come
        for (const ReceivingFile &f : session()->files)
            if (f.token)
                due.insert(f.file.id, *f.token);
        if (how != QLatin1String("stops"))
            socket.close();
        QVERIFY(test::waitUntil([&] { return session()->files.value("f1").status == FileStatus::failed; }));

        if (how == QLatin1String("goes on")) {
            QCOMPARE(session()->status, SessionStatus::sending);
            QCOMPARE(upload(id, "f2", due.value("f2"), files[1].content).status, 200);
            QCOMPARE(upload(id, "f3", due.value("f3"), files[2].content).status, 200);
            QCOMPARE(session()->status, SessionStatus::finishedWithErrors);
            QCOMPARE(session()->files.value("f2").status, FileStatus::finished);
            QCOMPARE(session()->files.value("f3").status, FileStatus::finished);
            return;
        }
        if (how == QLatin1String("stops")) // no byte for the stall time: the sender is gone now
            QCOMPARE(session()->status, SessionStatus::finishedWithErrors);
        else // it may still go on
            QCOMPARE(session()->status, SessionStatus::sending);
        QVERIFY(test::waitUntil([&] { return session()->status == SessionStatus::finishedWithErrors; }));
        QVERIFY(session()->endTime);
        for (const QString &missing : {QStringLiteral("f2"), QStringLiteral("f3")}) {
            QCOMPARE(session()->files.value(missing).status, FileStatus::failed);
            QCOMPARE(session()->files.value(missing).errorMessage,
                     std::optional<QString>(QStringLiteral("传输长时间没有进展，已中断")));
        }
        QCOMPARE(c().read(progressProvider).getFinishedCount(id), 0);
        QCOMPARE(c().read(progressProvider).getProgress(id, "f1"), 0.0);
        QVERIFY(QDir(inbox()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // Too late: the session is over.
        QCOMPARE(upload(id, "f2", due.value("f2"), files[1].content).status, 409);

        auto next = offerWaiting(offer({{"g1", "next.bin", "n"}}));
        QCOMPARE(session()->files.keys(), QStringList{"g1"});
        server().declineFileRequest();
        QCOMPARE(await(next).status, 403);
        socket.abort();
    }

    // An accepted offer whose sender never uploads holds the session only
    // for the stall time after the answer (not the ten minutes of an idle
    // session), then the next sender's offer is taken: accepted by the
    // person, who took longer than the stall time to decide, or at once with
    // quick-save on.
    void anAcceptedOfferThatNeverUploadsEndsInTime_data()
    {
        QTest::addColumn<bool>("quickSave");
        QTest::newRow("accepted by the person") << false;
        QTest::newRow("accepted at once") << true;
    }
    void anAcceptedOfferThatNeverUploadsEndsInTime()
    {
        QFETCH(bool, quickSave);
        constexpr int stallMs = 3000;
        cleanup();
        start({overrideWith(transferStallProvider, std::chrono::milliseconds(stallMs))});
        c().read(settingsProvider).setQuickSave(quickSave);
        QElapsedTimer answered;
        if (quickSave) {
            QCOMPARE(post(url(ApiRoute::prepareUpload), offer(threeFiles())).status, 200);
            answered.start();
        } else {
            auto pending = offerWaiting(offer(threeFiles()));
            // The person's time to decide is not the sender's to upload.
            QElapsedTimer deciding;
            deciding.start();
            QVERIFY(test::waitUntil([&] { return deciding.elapsed() > stallMs + 500; }));
            QCOMPARE(session()->status, SessionStatus::waiting);
            server().acceptFileRequest({{"f1", "one.bin"}, {"f2", "two.bin"}});
            answered.start();
            QCOMPARE(await(pending).status, 200);
        }
        QCOMPARE(session()->status, SessionStatus::sending);
        QCOMPARE(postFromOtherAddress(url(ApiRoute::prepareUpload), offer({{"g1", "next.bin", "n"}})).status, 409);

        QVERIFY(test::waitUntil([&] { return session() && session()->status != SessionStatus::sending; }));
        // (A coarse timer may end a twentieth early.)
        QVERIFY2(answered.elapsed() >= stallMs * 9 / 10, qPrintable(QString::number(answered.elapsed())));
        QCOMPARE(session()->status, SessionStatus::canceledBySender);
        c().read(settingsProvider).setQuickSave(false);
        auto next = send(url(ApiRoute::prepareUpload), offer({{"g1", "next.bin", "n"}}));
        QVERIFY(test::waitUntil([&] { return session() && session()->files.keys() == QStringList{"g1"}; }));
        server().declineFileRequest();
        QCOMPARE(await(next).status, 403);
    }

    void aCancelDuringAnUploadCancels()
    {
        QTcpSocket socket;
        QString id;
        QVERIFY(startHalfUpload(socket, {{"f1", "a.bin", "0123456789"}, {"f2", "b.bin", "b"}}, &id));
        QCOMPARE(post(url(ApiRoute::cancel, "sessionId=" + id)).status, 200);
        QCOMPARE(session()->status, SessionStatus::canceledBySender);
        QCOMPARE(session()->files.value("f1").status, FileStatus::failed);
        QCOMPARE(session()->files.value("f2").status, FileStatus::queue);
        socket.abort();
    }

    // The session ends while a body is still arriving: the file is kept and
    // listed, and the upload is answered 500.
    void aFileSavedAfterItsSessionEndedIsRecorded()
    {
        QTcpSocket socket;
        QString id;
        QVERIFY(startHalfUpload(socket, {{"f1", "late.bin", "0123456789"}}, &id));
        server().closeSession();
        socket.write("56789");
        const QByteArray raw = readToClose(socket);
        QVERIFY2(raw.startsWith("HTTP/1.1 500"), raw.constData());
        QVERIFY(raw.endsWith(message("Server is in invalid state")));
        QFile saved(inbox("late.bin"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("0123456789"));
        QTRY_COMPARE_WITH_TIMEOUT(c().read(receiveHistoryProvider).state().size(), 1, 5000);
        QCOMPARE(c().read(receiveHistoryProvider).state().first().path, std::optional<QString>(inbox("late.bin")));
        QVERIFY(!session());
    }

    // Copies of one upload arriving together on several connections: one
    // saves the file, every other is refused, whichever thread takes it.
    void aTokenServesOnceUnderConcurrentUploads()
    {
        auto pending = offerWaiting(offer({{"f1", "once.bin", "payload"}, {"f2", "two.bin", "2"}}));
        server().acceptFileRequest({{"f1", "once.bin"}, {"f2", "two.bin"}});
        const Reply accepted = await(pending);
        const QString id = session()->sessionId;
        const QByteArray request = "POST " + apiRouteV2Path(ApiRoute::upload).toUtf8() + "?sessionId=" + id.toUtf8() +
            "&fileId=f1&token=" + tokensOf(accepted).value("f1").toString().toUtf8() +
            " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 7\r\n\r\npayload";
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < 8; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
            QVERIFY(sockets.back()->waitForConnected(2000));
        }
        for (auto &socket : sockets)
            socket->write(request);
        for (auto &socket : sockets)
            QVERIFY(socket->waitForBytesWritten(2000));
        QList<QByteArray> answers(sockets.size());
        QDeadlineTimer deadline(10000);
        auto open = [&] {
            for (auto &socket : sockets)
                if (socket->state() == QAbstractSocket::ConnectedState)
                    return true;
            return false;
        };
        while (open() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            for (std::size_t i = 0; i < sockets.size(); ++i)
                answers[qsizetype(i)] += sockets[i]->readAll();
        }
        int saved = 0;
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            const QByteArray raw = answers[qsizetype(i)] + sockets[i]->readAll();
            if (raw.startsWith("HTTP/1.1 200"))
                ++saved;
            else
                QVERIFY2(raw.startsWith("HTTP/1.1 403") && raw.endsWith(message("Invalid token")), raw.constData());
        }
        QCOMPARE(saved, 1);
        QCOMPARE(QDir(inbox()).entryList(QDir::Files | QDir::Hidden), QStringList{"once.bin"});
        QTRY_COMPARE_WITH_TIMEOUT(session()->files.value("f1").status, FileStatus::finished, 5000);
        QCOMPARE(session()->status, SessionStatus::sending);
        QTRY_COMPARE_WITH_TIMEOUT(c().read(receiveHistoryProvider).state().size(), 1, 5000);
    }

    // The session keeps the files in the order of the offer's JSON object,
    // whatever their ids sort as.
    void keepsTheOrderOfTheOffer()
    {
        QList<Offered> files;
        QStringList ids;
        for (int n : {39, 11, 158, 1, 201, 2})
            files.append({QUuid::createUuid().toString(QUuid::WithoutBraces),
                          QStringLiteral("IMG_%1.jpg").arg(n, 4, 10, QLatin1Char('0')), "x"});
        for (const Offered &f : files)
            ids << f.id;
        auto pending = offerWaiting(offer(files));
        QVERIFY(session());
        QCOMPARE(session()->files.keys(), ids);
        QStringList names;
        const auto current = session();
        for (const ReceivingFile &file : current->files)
            names << file.file.fileName;
        QCOMPARE(names,
                 (QStringList{"IMG_0039.jpg", "IMG_0011.jpg", "IMG_0158.jpg", "IMG_0001.jpg", "IMG_0201.jpg",
                              "IMG_0002.jpg"}));
        server().declineFileRequest();
        QCOMPARE(await(pending).status, 403);
    }

    // The session keys the files by their own ids, whatever the offer's
    // object keys them by (a repeated id keeps its first place and its last
    // file), and the uploads find them by those ids.
    void keysTheFilesByTheirOwnIds_data()
    {
        QTest::addColumn<QList<Offered>>("files");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("names");

        QTest::newRow("keyed by their ids") << QList<Offered>{{"f1", "a.bin", "1"}, {"f2", "b.bin", "2"}}
                                            << QStringList{"f1", "f2"} << QStringList{"a.bin", "b.bin"};
        QTest::newRow("a key unlike its id")
            << QList<Offered>{{"f1", "a.bin", "1", "text/plain", {}, "k1"}, {"f2", "b.bin", "2"}}
            << QStringList{"f1", "f2"} << QStringList{"a.bin", "b.bin"};
        QTest::newRow("two keys, one id") << QList<Offered>{{"f1", "a.bin", "1", "text/plain", {}, "k1"},
                                                            {"f2", "b.bin", "2"},
                                                            {"f1", "c.bin", "3", "text/plain", {}, "k3"}}
                                          << QStringList{"f1", "f2"} << QStringList{"c.bin", "b.bin"};
    }
    void keysTheFilesByTheirOwnIds()
    {
        QFETCH(QList<Offered>, files);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, names);

        auto pending = offerWaiting(offer(files));
        QVERIFY(session());
        QCOMPARE(session()->files.keys(), ids);
        QStringList offered;
        const auto current = session();
        for (const ReceivingFile &file : current->files)
            offered << file.file.fileName;
        QCOMPARE(offered, names);
        QMap<QString, QString> selection;
        for (qsizetype i = 0; i < ids.size(); ++i)
            selection.insert(ids.at(i), names.at(i));
        server().acceptFileRequest(selection);
        const Reply accepted = await(pending);
        const QString id = session()->sessionId;
        for (const Offered &f : files)
            if (f.key)
                QCOMPARE(upload(id, *f.key, tokensOf(accepted).value(f.id).toString(), "x").body,
                         message("Invalid token"));
        for (const QString &fileId : ids)
            QCOMPARE(upload(id, fileId, tokensOf(accepted).value(fileId).toString(), "x").status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(!session(), 5000);
        QStringList saved = QDir(inbox()).entryList(QDir::Files);
        saved.sort();
        QStringList expected = names;
        expected.sort();
        QCOMPARE(saved, expected);
    }

    void quickSave()
    {
        // Started hidden: an offer accepted at once leaves the window hidden;
        // one that asks the user shows it.
        QWindow window;
        WindowVisibility::setWindow(&window);
        const auto noWindow = qScopeGuard([] { WindowVisibility::setWindow(nullptr); });
        c().read(settingsProvider).setQuickSave(true);
        QSignalSpy asked(&server(), &ServerNotifier::receivePageRequested);
        QSignalSpy progressPage(&server(), &ServerNotifier::progressPageRequested);
        const Reply atOnce = post(url(ApiRoute::prepareUpload), offer(threeFiles()));
        QCOMPARE(atOnce.status, 200);
        QCOMPARE(tokensOf(atOnce).keys(), (QStringList{"f1", "f2", "f3"}));
        QCOMPARE(session()->files.value("f2").desiredName, std::optional<QString>("two.bin"));
        QCOMPARE(asked.size(), 0);
        QCOMPARE(progressPage.size(), 1);
        QCOMPARE(progressPage.first().first().toString(), session()->sessionId);
        QVERIFY(!window.isVisible());
        server().closeSession();

        // A single text still asks, and its finished session stays open.
        const Offered text{"t", "note.txt", "secret note", "text/plain", QStringLiteral("secret note")};
        auto pending = offerWaiting(offer({text}));
        QCOMPARE(asked.size(), 1);
        QVERIFY(window.isVisible());
        QCOMPARE(session()->message(), std::optional<QString>("secret note"));
        server().acceptFileRequest({{"t", "note.txt"}});
        const Reply accepted = await(pending);
        QCOMPARE(upload(session()->sessionId, "t", tokensOf(accepted).value("t").toString(), "secret note").status,
                 200);
        // Neither the offered text nor the uploaded bytes reach the in-app HTTP log.
        QStringList logged;
        for (const LogEntry &entry : c().read(httpLogsProvider).state())
            logged << entry.log;
        QVERIFY(logged.join('\n').contains(QStringLiteral("prepare-upload")));
        QVERIFY2(!logged.join('\n').contains(QStringLiteral("secret note")), qPrintable(logged.join('\n')));
        // A request answered after the upload's: the finished session is still there.
        QCOMPARE(post(url(ApiRoute::prepareUpload), offer(threeFiles())).status, 409);
        QVERIFY(session());
        QCOMPARE(session()->status, SessionStatus::finished);
        server().closeSession();
        QVERIFY(!session());
    }

    // ---- direct messages ----

    // A text from a peer: on the clipboard (the watcher paused meanwhile),
    // in the direct messages and in the conversation with the sender, sent.
    void aTextMessageArrives()
    {
        const QJsonObject body = directText("m1", QStringLiteral("你好\nworld"));
        const Reply reply = post(url(ApiRoute::directMessage), compact(body));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("{}"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("你好\nworld"));
        QVERIFY(!c().read(clipboardNotifier).listening());
        QCOMPARE(texts().state().size(), 1);
        DirectMessageEntry expected = fromJson<DirectMessageEntry>(body);
        expected.status = 1;
        KVR_COMPARE(texts().state().first(), expected);
        QCOMPARE(senderTimeline().size(), 1);
        KVR_COMPARE(*senderTimeline().first().directMessage, expected);
        QVERIFY(senderTimeline().first().user.id != c().read(unifyMessageProvider).ownUser().id);
        QCOMPARE(row("m1")->status, 1);
        QTRY_VERIFY_WITH_TIMEOUT(c().read(clipboardNotifier).listening(), 3000);
    }

    void malformedDirectMessagesStoreNothing()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        QJsonObject noStatus = directText("m1", "x");
        noStatus.remove("status");
        QJsonObject noSender = directText("m2", "x");
        noSender.remove("senderDeviceId");
        QJsonObject otherType = directText("m3", "x");
        otherType.insert("messageType", 7);
        // A text between two other devices would be shown nowhere.
        QJsonObject elsewhere = directText("m4", "x");
        elsewhere.insert("receiverDeviceId", "did-other");
        // Nor is a clipboard content sent to another device this device's.
        QJsonObject clipboardElsewhere = directText("m5", "x");
        clipboardElsewhere.insert("messageType", 2);
        clipboardElsewhere.insert("receiverDeviceId", "did-other");
        const struct {
            const char *name;
            QByteArray body;
            int status;
        } cases[] = {
            {"no status", compact(noStatus), 500},
            {"no sender", compact(noSender), 500},
            {"not JSON", "{x", 500},
            {"an array", "[]", 500},
            {"another message type", compact(otherType), 200},
            {"addressed to another device", compact(elsewhere), 500},
            {"a clipboard content addressed to another device", compact(clipboardElsewhere), 500},
        };
        for (const auto &k : cases)
            QVERIFY2(post(url(ApiRoute::directMessage), k.body).status == k.status, k.name);
        QVERIFY(c().read(clipboardHistoryProvider).state().isEmpty());
        QVERIFY(texts().state().isEmpty());
        QVERIFY(senderTimeline().isEmpty());
        QCOMPARE(rowCount(), 0);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    }

    // A direct message from D, from `address` (127.0.0.1 through the
    // session client, another through a socket bound to it).
    static QByteArray fromD(const QString &id, const QString &text, int messageType = 1)
    {
        QJsonObject body = directText(id, text);
        body.insert("senderAlias", "D");
        body.insert("senderDeviceId", "did-d");
        body.insert("messageType", messageType);
        if (messageType == 2) {
            body.insert("data", QString::fromLatin1(text.toUtf8().toBase64()));
            body.insert("base64Encoded", true);
        }
        return compact(body);
    }
    int postFrom(const QString &address, const QByteArray &body)
    {
        return address == QLatin1String("127.0.0.1")
            ? post(url(ApiRoute::directMessage), body).status
            : postFromOtherAddress(url(ApiRoute::directMessage), body, address).status;
    }

    // A sender that names a known device D but cannot prove to be it is
    // heard all the same, as D would be on every device's defaults: its text
    // (or a clipboard content it sent by hand) is taken, put on the
    // clipboard and kept in D's conversation, marked as not proven with the
    // address it came from, and so it stays once D is back; what D itself
    // sends from where it stands proven, or with its certificate from
    // anywhere, is D's. Honest or not, a sender is told apart only by that:
    // D switching to plain HTTP where it is known, D on plain HTTP at a new
    // address (or anyone there under D's id while D is silent), a sender at
    // another address than D's while D stays where it is.
    void aSenderThatCannotProveItselfIsHeardAndMarked_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("messageType");
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("marked");
        QTest::newRow("D drops HTTPS where it is known") << "drops https" << 1 << "127.0.0.2" << true;
        QTest::newRow("D moves to a new address on plain HTTP") << "moves" << 1 << "127.0.0.1" << true;
        QTest::newRow("D moves, a clipboard content by hand") << "moves" << 2 << "127.0.0.1" << true;
        QTest::newRow("another address than D's") << "elsewhere" << 1 << "127.0.0.1" << true;
        QTest::newRow("another address, a clipboard content by hand") << "elsewhere" << 2 << "127.0.0.1" << true;
        QTest::newRow("another address, with D's certificate") << "certified" << 1 << "127.0.0.1" << false;
    }
    void aSenderThatCannotProveItselfIsHeardAndMarked()
    {
        QFETCH(QString, how);
        QFETCH(int, messageType);
        QFETCH(QString, from);
        QFETCH(bool, marked);
        auto &nearby = c().read(nearbyDevicesProvider);
        const bool https = how == QLatin1String("drops https") || how == QLatin1String("certified");
        PeerD d =
            knowD(https, how == QLatin1String("drops https") ? QStringLiteral("known") : QStringLiteral("nowhere"));
        std::shared_ptr<LanHttpClient> asD;
        QString to = url(ApiRoute::directMessage);
        if (how == QLatin1String("drops https")) {
            // D's own switch to plain HTTP where it is known: followed, unproven.
            await(d.server->close());
            d.server = serveInfoAsD(QStringLiteral("127.0.0.2"), false);
            Device switched = d.record;
            switched.port = d.server->port();
            switched.https = false;
            switched.allIps.reset();
            QCOMPARE(postFromOtherAddress(url(ApiRoute::register_), registerBodyOf(switched)).status, 200);
            QCOMPARE(nearby.getByDid(QStringLiteral("did-d"))->https, false);
        } else if (how == QLatin1String("moves")) {
            Device moved = d.record;
            moved.allIps.reset();
            QCOMPARE(post(url(ApiRoute::register_), registerBodyOf(moved)).status, 200);
            QCOMPARE(nearby.getByDid(QStringLiteral("did-d"))->ip, QStringLiteral("127.0.0.1"));
        } else if (how == QLatin1String("certified")) {
            // This device serves HTTPS, and the sender presents D's certificate.
            const auto state = await(server().restartServer(QStringLiteral("Host"), true, 0));
            QVERIFY(state);
            m_port = state->port;
            to = url(ApiRoute::directMessage).replace(QStringLiteral("http://"), QStringLiteral("https://"));
            asD = createLanHttpClient(std::chrono::seconds(5), dIdentity());
        }

        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        const int status = asD ? await(test::postWith(asD, to, fromD("unproven", "as D", messageType))).status
                               : postFrom(from, fromD("unproven", "as D", messageType));
        QCOMPARE(status, 200);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("as D"));
        const QString mark = marked ? QStringLiteral("未验证 · 来自 ") + from : QString();
        if (messageType == 2) {
            QCOMPARE(c().read(clipboardHistoryProvider).state().first().sender,
                     marked ? QStringLiteral("D（%1）").arg(mark) : QStringLiteral("D"));
        } else {
            QCOMPARE(idsOf(c().read(unifyMessageProvider).timeline(QStringLiteral("did-d"))), QStringList{"unproven"});
            QCOMPARE(c().read(unifyMessageProvider).timeline(QStringLiteral("did-d")).first().unprovenFrom,
                     marked ? from : QString());
            QCOMPARE(row("unproven")->unprovenFrom, marked ? from : QString());
            LocalChatModel model(c());
            model.setPeerKey(QStringLiteral("did-d"));
            QCOMPARE(model.rowCount(), 1);
            QCOMPARE(model.data(model.index(0), LocalChatModel::OriginTextRole).toString(), mark);
            // Where D is listed unproven, the conversation says so.
            const bool listedUnproven = how == QLatin1String("drops https") || how == QLatin1String("moves");
            QCOMPARE(model.unverifiedNote().contains(nearby.getByDid(QStringLiteral("did-d"))->ip), listedUnproven);
            QCOMPARE(model.unverifiedNote().isEmpty(), !listedUnproven);
        }

        // D, back where it was last proven (or still there), speaks as D;
        // what came before stays marked.
        if (how != QLatin1String("certified")) {
            QCOMPARE(postFromOtherAddress(url(ApiRoute::register_), registerBodyOf(d.record)).status, 200);
            QCOMPARE(nearby.getByDid(QStringLiteral("did-d"))->ip, QStringLiteral("127.0.0.2"));
            QVERIFY(!nearby.movedUnproven(*nearby.getByDid(QStringLiteral("did-d"))));
            QCOMPARE(postFrom(QStringLiteral("127.0.0.2"), fromD("real", "from D", messageType)), 200);
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("from D"));
            if (messageType == 2) {
                QCOMPARE(c().read(clipboardHistoryProvider).state().first().sender, QStringLiteral("D"));
            } else {
                const auto &timeline = c().read(unifyMessageProvider).timeline(QStringLiteral("did-d"));
                QCOMPARE(idsOf(timeline), (QStringList{"real", "unproven"}));
                QCOMPARE(timeline.at(0).unprovenFrom, QString());
                QCOMPARE(timeline.at(1).unprovenFrom, from);
            }
        }

        if (messageType == 1) {
            // Kept as it came, across a restart.
            const QString kept = row("unproven")->unprovenFrom;
            cleanupKeepingRows();
            start();
            await(c().read(unifyMessageProvider).initHistory());
            const auto &timeline = c().read(unifyMessageProvider).timeline(QStringLiteral("did-d"));
            QVERIFY(!timeline.isEmpty());
            QCOMPARE(timeline.last().getId(), QStringLiteral("unproven"));
            QCOMPARE(timeline.last().unprovenFrom, kept);
        }
        c().read(settingsProvider).setAutoSyncClipboard(false);
        await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-d"), false));
        await(c().read(clipboardHistoryProvider).clear());
        auto &listed = c().read(nearbyDevicesProvider); // the container may be another by now
        if (const auto left = listed.getByDid(QStringLiteral("did-d")))
            await(listed.removeDevice(*left));
        if (d.server)
            await(d.server->close());
    }

    // The texts of senders that could not be proven to be D never push D's
    // own out of the table: they count among the strangers' texts, whoever
    // they name, and those are bounded together.
    void unprovenTextsNeverPushOutTheDevicesOwn()
    {
        texts().setReceivedTextLimits({3, 1000000});
        texts().setStrangerTextLimits({2, 1000000});
        const PeerD d = knowD(false, QStringLiteral("nowhere"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(postFrom(QStringLiteral("127.0.0.2"), fromD(QStringLiteral("own-%1").arg(i), "from D")), 200);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(postFrom(QStringLiteral("127.0.0.1"), fromD(QStringLiteral("other-%1").arg(i), "as D")), 200);
        QCOMPARE(postFrom(QStringLiteral("127.0.0.2"), fromD(QStringLiteral("own-3"), "from D")), 200);
        QStringList stored;
        for (const MessageEntityTbData &r : await(MessageEntityDao(DatabaseHolder::get()).getList()))
            stored << r.id;
        stored.sort();
        QCOMPARE(stored, (QStringList{"other-3", "other-4", "own-1", "own-2", "own-3"}));
        QStringList shown = idsOf(c().read(unifyMessageProvider).timeline(QStringLiteral("did-d")));
        shown.sort();
        QCOMPARE(shown, stored);
        await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-d"), false));
        await(c().read(nearbyDevicesProvider).removeDevice(d.record));
    }

    // A kept device's texts are its own for good. Once it moves without
    // proof (a new lease on plain HTTP), or the user stops syncing its
    // clipboard, its earlier texts never count among the strangers', however
    // many strangers write, before the move or after it; the text it sends
    // from the new address is a stranger's and counts alone, not with the
    // device's own.
    void aKeptDevicesTextsOutliveItsMoveAndTheStrangers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("the strangers write before the move")
            << "strangers, move" << QStringList{"moved", "own-0", "own-1", "own-2", "s2", "s3", "s4"};
        QTest::newRow("the strangers write after the move")
            << "move, strangers" << QStringList{"own-0", "own-1", "own-2", "s1", "s2", "s3", "s4"};
        QTest::newRow("the user stops its clipboard sync, then the strangers write")
            << "stop, strangers" << QStringList{"own-0", "own-1", "own-2", "s1", "s2", "s3", "s4"};
        // Kept before whose a text was was kept with it: judged as it was, by
        // whether its sender is a stranger now.
        QTest::newRow("texts of an older version, the strangers write before the move")
            << "older, strangers, move" << QStringList{"moved", "own-0", "own-1", "own-2", "s2", "s3", "s4"};
    }
    void aKeptDevicesTextsOutliveItsMoveAndTheStrangers()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, kept);
        texts().setStrangerTextLimits({4, 1000000});
        auto &nearby = c().read(nearbyDevicesProvider);
        const PeerD d = knowD(false, QStringLiteral("nowhere")); // its clipboard allowed: kept
        for (int i = 0; i < 3; ++i)
            QCOMPARE(postFrom(QStringLiteral("127.0.0.2"), fromD(QStringLiteral("own-%1").arg(i), "from D")), 200);
        for (const QString &step : how.split(QStringLiteral(", "))) {
            if (step == QLatin1String("strangers")) {
                for (int i = 0; i < 5; ++i) {
                    QJsonObject body = directText(QStringLiteral("s%1").arg(i), QStringLiteral("hello"));
                    body.insert("senderDeviceId", QStringLiteral("did-stranger-%1").arg(i));
                    QCOMPARE(
                        postFromOtherAddress(url(ApiRoute::directMessage), compact(body), QStringLiteral("127.0.0.3"))
                            .status,
                        200);
                }
            } else if (step == QLatin1String("move")) {
                Device moved = d.record;
                moved.allIps.reset();
                QCOMPARE(post(url(ApiRoute::register_), registerBodyOf(moved)).status, 200);
                QVERIFY(nearby.movedUnproven(*nearby.getByDid(QStringLiteral("did-d"))));
                QCOMPARE(postFrom(QStringLiteral("127.0.0.1"), fromD("moved", "from the new lease")), 200);
                QCOMPARE(row("moved")->unprovenFrom, QStringLiteral("127.0.0.1"));
            } else if (step == QLatin1String("older")) {
                SqlConnection db(m_home->appSupportDir() + QStringLiteral("/kvr.db"));
                db.execute(QStringLiteral("UPDATE message_entity_tb SET from_stranger = 1 WHERE id LIKE 'own-%'"));
            } else {
                await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-d"), false));
            }
        }

        QStringList stored;
        for (const MessageEntityTbData &r : await(MessageEntityDao(DatabaseHolder::get()).getList()))
            stored << r.id;
        stored.sort();
        QCOMPARE(stored, kept);
        QStringList shown = idsOf(c().read(unifyMessageProvider).timeline(QStringLiteral("did-d")));
        shown.sort();
        QCOMPARE(shown, kept.filter(QRegularExpression(QStringLiteral("^(own|moved)"))));
        c().read(settingsProvider).setAutoSyncClipboard(false);
        await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-d"), false));
        await(nearby.removeDevice(*nearby.getByDid(QStringLiteral("did-d"))));
    }

    // A sender that cannot prove to be D reusing the id of a text D sent
    // never replaces it: its text is kept beside D's under an id of its own,
    // marked.
    void anUnprovenSenderNeverReplacesAProvenText()
    {
        const PeerD d = knowD(false, QStringLiteral("nowhere"));
        QCOMPARE(postFrom(QStringLiteral("127.0.0.2"), fromD("shared", "from D")), 200);
        QCOMPARE(postFrom(QStringLiteral("127.0.0.1"), fromD("shared", "as D")), 200);
        QCOMPARE(row("shared")->data, QStringLiteral("from D"));
        QCOMPARE(row("shared")->unprovenFrom, QString());
        const QList<UnifyMessage> timeline = c().read(unifyMessageProvider).timeline(QStringLiteral("did-d"));
        QCOMPARE(timeline.size(), 2);
        const UnifyMessage &other =
            timeline.first().getId() == QLatin1String("shared") ? timeline.last() : timeline.first();
        QVERIFY(other.getId() != QLatin1String("shared"));
        QCOMPARE(other.directMessage->data, QStringLiteral("as D"));
        QCOMPARE(other.unprovenFrom, QStringLiteral("127.0.0.1"));
        QCOMPARE(row(other.getId())->unprovenFrom, QStringLiteral("127.0.0.1"));
        c().read(settingsProvider).setAutoSyncClipboard(false);
        await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-d"), false));
        await(c().read(nearbyDevicesProvider).removeDevice(d.record));
    }

    // A file from a sender that cannot prove to be D is kept and shown as
    // its texts are: its history row and its item in D's conversation carry
    // the address it came from, across a restart; D's own file carries none.
    void aFileFromASenderThatCannotProveItselfIsMarked()
    {
        const PeerD d = knowD(false, QStringLiteral("nowhere"));
        Device moved = d.record;
        moved.allIps.reset();
        QCOMPARE(post(url(ApiRoute::register_), registerBodyOf(moved)).status, 200); // moves without proof
        c().read(settingsProvider).setQuickSave(true);
        const auto sendsAFile = [this](const QString &from, const QString &id) {
            const Offered file{id, id + QStringLiteral(".bin"), "bytes"};
            const Reply accepted = postFromOtherAddress(
                url(ApiRoute::prepareUpload), offer({file}, 9, QStringLiteral("D"), QStringLiteral("did-d")), from);
            QCOMPARE(accepted.status, 200);
            const QString query =
                QStringLiteral("sessionId=%1&fileId=%2&token=%3")
                    .arg(QJsonDocument::fromJson(accepted.body).object().value("sessionId").toString(), id,
                         tokensOf(accepted).value(id).toString());
            QCOMPARE(postFromOtherAddress(url(ApiRoute::upload, query), file.content, from).status, 200);
            QTRY_VERIFY(!session());
        };
        sendsAFile(QStringLiteral("127.0.0.3"), QStringLiteral("unproven"));
        // Back where it was last proven, D sends its own.
        QCOMPARE(postFromOtherAddress(url(ApiRoute::register_), registerBodyOf(d.record)).status, 200);
        sendsAFile(QStringLiteral("127.0.0.2"), QStringLiteral("real"));
        QTRY_COMPARE(c().read(receiveHistoryProvider).state().size(), 2);

        const auto marks = [this] {
            QMap<QString, QString> byName;
            for (const UnifyMessage &m : c().read(unifyMessageProvider).timeline(QStringLiteral("did-d")))
                byName.insert(m.getFileName(), m.unprovenFrom);
            return byName;
        };
        const QMap<QString, QString> expected{{"unproven.bin", "127.0.0.3"}, {"real.bin", ""}};
        QCOMPARE(marks(), expected);
        LocalChatModel model(c());
        model.setPeerKey(QStringLiteral("did-d"));
        QCOMPARE(model.rowCount(), 2);
        for (int i = 0; i < 2; ++i) {
            const QString mark = expected.value(model.data(model.index(i), LocalChatModel::FileNameRole).toString());
            QCOMPARE(model.data(model.index(i), LocalChatModel::OriginTextRole).toString(),
                     mark.isEmpty() ? QString() : QStringLiteral("未验证 · 来自 ") + mark);
        }
        for (const ReceiveHistoryEntry &entry : c().read(receiveHistoryProvider).state())
            QCOMPARE(row(entry.id)->unprovenFrom, expected.value(entry.fileName));

        cleanupKeepingRows();
        start();
        await(c().read(unifyMessageProvider).initHistory());
        QCOMPARE(marks(), expected);
        c().read(settingsProvider).setAutoSyncClipboard(false);
        await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-d"), false));
        auto &nearby = c().read(nearbyDevicesProvider);
        if (const auto left = nearby.getByDid(QStringLiteral("did-d")))
            await(nearby.removeDevice(*left));
        await(d.server->close());
    }

    // A kept device (its clipboard allowed here) that this device heard by
    // its announcements alone, at 127.0.0.2 on plain HTTP: where it was last
    // proven outlasts a restart. After one, a record naming it from
    // 127.0.0.1 is still a move without proof, and its text is marked.
    void whereAKeptDeviceWasProvenOutlastsARestart_data()
    {
        QTest::addColumn<bool>("movesBeforeTheRestart");
        QTest::newRow("it moves without proof, then this device restarts") << true;
        QTest::newRow("announced again once kept, then a restart and another address") << false;
    }
    void whereAKeptDeviceWasProvenOutlastsARestart()
    {
        QFETCH(bool, movesBeforeTheRestart);
        PeerD d = knowD(false, QStringLiteral("nowhere"));
        // Known from its announcements only: nothing of it is stored yet.
        await(c().read(nearbyDevicesProvider).removeDevice(d.record));
        await(c().read(nearbyDevicesProvider).registerDevice(d.record, NearbyDevicesNotifier::Source::announcement));
        QVERIFY(!storedD());
        await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-d"), true));
        Device moved = d.record;
        moved.allIps.reset();
        if (movesBeforeTheRestart) {
            QCOMPARE(post(url(ApiRoute::register_), registerBodyOf(moved)).status, 200);
            QVERIFY(c().read(nearbyDevicesProvider).movedUnproven(moved));
        } else {
            await(
                c().read(nearbyDevicesProvider).registerDevice(d.record, NearbyDevicesNotifier::Source::announcement));
        }
        QTRY_VERIFY(storedD());
        QCOMPARE(storedD()->ip, QStringLiteral("127.0.0.2"));

        cleanupKeepingRows();
        start();
        await(c().read(deviceSettingProvider).initHistory()); // as the window's start reads them
        QCOMPARE(post(url(ApiRoute::register_), registerBodyOf(moved)).status, 200);
        auto &nearby = c().read(nearbyDevicesProvider);
        QCOMPARE(nearby.getByDid(QStringLiteral("did-d"))->ip, QStringLiteral("127.0.0.1"));
        QVERIFY(nearby.movedUnproven(*nearby.getByDid(QStringLiteral("did-d"))));
        QCOMPARE(postFrom(QStringLiteral("127.0.0.1"), fromD("after", "as D")), 200);
        QCOMPARE(row("after")->unprovenFrom, QStringLiteral("127.0.0.1"));
        QCOMPARE(storedD()->ip, QStringLiteral("127.0.0.2"));

        c().read(settingsProvider).setAutoSyncClipboard(false);
        await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-d"), false));
        await(nearby.removeDevice(*nearby.getByDid(QStringLiteral("did-d"))));
    }

    // register and connect keep what a peer says of itself within bounds,
    // and never let another address take over a known device's record.
    void registerAndConnectKeepKnownDevices()
    {
        auto &nearby = c().read(nearbyDevicesProvider);
        const auto body = [](const QString &fp, const QString &alias, const QString &did = QStringLiteral("did-k")) {
            return compact(QJsonObject{{"did", did},
                                       {"alias", alias},
                                       {"version", "2.0"},
                                       {"deviceModel", "Linux"},
                                       {"deviceType", "desktop"},
                                       {"fingerprint", fp},
                                       {"port", 9},
                                       {"protocol", "http"}});
        };
        // The stored history outlives a test: other tests' peers may be in it.
        const auto storedK = [this] {
            QList<Device> found;
            for (const Device &d : c().read(persistenceProvider)->getDevices())
                if (d.did == QStringLiteral("did-k"))
                    found << d;
            return found;
        };
        const QString longAlias(1 << 14, QLatin1Char('K'));
        QCOMPARE(post(url(ApiRoute::register_), body("FP-K", longAlias)).status, 200);
        QCOMPARE(nearby.getByDid("did-k")->alias.size(), kMaxPeerNameLength);
        const QList<Device> stored = storedK();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().alias.size(), kMaxPeerNameLength);
        QCOMPARE(post(url(ApiRoute::register_), body("FP-X", "X", QString(300, QLatin1Char('d')))).status, 400);

        // Another address naming the known did with another fingerprint.
        QCOMPARE(postFromOtherAddress(url(ApiRoute::register_), body("FP-EVIL", "Evil")).status, 409);
        Device evil = nearby.getByDid("did-k").value();
        evil.fingerprint = QStringLiteral("FP-EVIL");
        evil.alias = QStringLiteral("Evil");
        const QByteArray connect = toJsonText(ConnectDto{evil, ConnectionType::input});
        QCOMPARE(postFromOtherAddress(url(ApiRoute::connect), connect).status, 409);
        const Device kept = nearby.getByDid("did-k").value();
        QCOMPARE(kept.fingerprint, QStringLiteral("FP-K"));
        QCOMPARE(kept.ip, QStringLiteral("127.0.0.1"));
        QCOMPARE(storedK().size(), 1);
        QCOMPARE(storedK().first().fingerprint, QStringLiteral("FP-K"));
        // The device itself, from a new address, is still taken.
        QCOMPARE(postFromOtherAddress(url(ApiRoute::register_), body("FP-K", "Moved")).status, 200);
        QCOMPARE(nearby.getByDid("did-k")->ip, QStringLiteral("127.0.0.2"));
    }

    // A host reached by address ("手动连接") answers with its own record: it
    // is taken at the address that answered, whatever address the record
    // names, so a host cannot move a known device by naming its address
    // (there the record would be taken as the device's own), nor place a
    // newcomer at an address it does not hold.
    void aConnectReplyIsTakenWhereItAnswered_data()
    {
        QTest::addColumn<QString>("names");
        QTest::addColumn<bool>("taken");
        QTest::newRow("D's id at D's address") << "did-d" << false;
        QTest::newRow("its own id at another address") << "did-n" << true;
    }
    void aConnectReplyIsTakenWhereItAnswered()
    {
        QFETCH(QString, names);
        QFETCH(bool, taken);
        PeerD d = knowD(false, QStringLiteral("known"));
        auto &nearby = c().read(nearbyDevicesProvider);
        Device named = d.record;
        named.did = names;
        named.port = 9;
        named.allIps.reset();
        if (names != QLatin1String("did-d"))
            named.fingerprint = QStringLiteral("FP-N");
        HttpRouter router;
        router.post(apiRouteV2Path(ApiRoute::connect), [named](const HttpServerRequest &) {
            return QtFuture::makeReadyFuture(
                HttpServerResponse::json(200, toJson(ConnectDto{named, ConnectionType::input})));
        });
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.3");
        const auto host = await(HttpServer::start(config, router));

        const Device own = c().read(deviceFullInfoProvider).state();
        QFuture<ConnectDto> connected = c().read(multicastProvider)->connect(own, false, config.host, host->port());
        if (taken) {
            QCOMPARE(await(connected).device.did, names);
            QCOMPARE(nearby.getByDid(names)->ip, config.host);
        } else {
            QVERIFY_THROWS_EXCEPTION(DeviceConflictError, await(connected));
        }
        const Device now = nearby.getByDid(QStringLiteral("did-d")).value();
        KVR_COMPARE(now, d.record);
        QCOMPARE(storedD()->port, d.port);

        c().read(settingsProvider).setAutoSyncClipboard(false);
        await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-d"), false));
        await(nearby.removeDevice(d.record));
        if (taken)
            await(nearby.removeDevice(*nearby.getByDid(names)));
        await(host->close());
        await(d.server->close());
    }

    // A record naming a known device D (its did and fingerprint are public)
    // moves D's record only when the claimant proves to be D: by D's
    // certificate on an HTTPS connection, or by D's own server answering at
    // the claimed address and port over HTTPS with D's certificate. A claim
    // over plain HTTP cannot be proven, whether D served HTTPS (it may have
    // switched 加密 off as it moved) or plain HTTP: while D answers where it
    // is known nobody else takes its record; once it is silent a claim moves
    // it unproven, shown but not stored and without its clipboard
    // permission, and the real D coming back at its address takes it back
    // with its permission. Every claim comes from 127.0.0.1, which then sends
    // a clipboard content as D.
    void claimsOfAKnownDevice_data()
    {
        QTest::addColumn<bool>("serverHttps");  // this device's server
        QTest::addColumn<bool>("presentsD");    // the claimant presents D's certificate (else its own)
        QTest::addColumn<bool>("dHttps");       // D's server
        QTest::addColumn<QString>("dServesAt"); // "known", "claimed" (the claimant's address) or "nowhere"
        QTest::addColumn<QString>("claimedDid");
        QTest::addColumn<bool>("claimsHttps");
        QTest::addColumn<QString>("outcome"); // "refused", "moves" or "unproven"
        QTest::addColumn<QByteArray>("refusal");

        const QByteArray notProven = message("Not proven to be the known device");
        QTest::newRow("https D online, claims https") << false << false << true << "known"
                                                      << "did-d" << true << "refused" << notProven;
        QTest::newRow("https D silent, claims https") << false << false << true << "nowhere"
                                                      << "did-d" << true << "refused" << notProven;
        QTest::newRow("https D online, claims http") << false << false << true << "known"
                                                     << "did-d" << false << "refused" << notProven;
        QTest::newRow("https D silent, claims http") << false << false << true << "nowhere"
                                                     << "did-d" << false << "unproven" << QByteArray();
        QTest::newRow("https D moved: its own server at the new address") << false << false << true << "claimed"
                                                                          << "did-d" << true << "moves" << QByteArray();
        QTest::newRow("http D online, claims http") << false << false << false << "known"
                                                    << "did-d" << false << "refused" << notProven;
        QTest::newRow("http D online, claims https") << false << false << false << "known"
                                                     << "did-d" << true << "refused" << notProven;
        QTest::newRow("http D silent, claims http") << false << false << false << "nowhere"
                                                    << "did-d" << false << "unproven" << QByteArray();
        QTest::newRow("http D moved: its own server at the new address")
            << false << false << false << "claimed"
            << "did-d" << false << "unproven" << QByteArray();
        QTest::newRow("https server: another certificate") << true << false << true << "known"
                                                           << "did-d" << true << "refused" << notProven;
        QTest::newRow("https server: another certificate, D silent, claims http")
            << true << false << true << "nowhere"
            << "did-d" << false << "unproven" << QByteArray();
        QTest::newRow("https server: D's certificate") << true << true << true << "known"
                                                       << "did-d" << true << "moves" << QByteArray();
        QTest::newRow("https server: D's certificate, claims http") << true << true << true << "known"
                                                                    << "did-d" << false << "moves" << QByteArray();
        QTest::newRow("no did, D's fingerprint")
            << false << false << true << "nowhere"
            << "" << true << "refused" << message("A record without a device id cannot replace a known device");
        QTest::newRow("https server: no did, D's certificate")
            << true << true << true << "nowhere"
            << "" << true << "refused" << message("A record without a device id cannot replace a known device");
        QTest::newRow("another did, D's fingerprint")
            << false << false << true << "nowhere"
            << "did-x" << true << "refused" << message("The known device has another device id");
    }
    void claimsOfAKnownDevice()
    {
        QFETCH(bool, serverHttps);
        QFETCH(bool, presentsD);
        QFETCH(bool, dHttps);
        QFETCH(QString, dServesAt);
        QFETCH(QString, claimedDid);
        QFETCH(bool, claimsHttps);
        QFETCH(QString, outcome);
        QFETCH(QByteArray, refusal);

        await(server().stopServer());
        const auto started = await(server().startServer(QStringLiteral("Host"), serverHttps, 0));
        QVERIFY(started);
        m_port = started->port;
        const PeerD d = knowD(dHttps, dServesAt);
        auto &nearby = c().read(nearbyDevicesProvider);

        const QString fpD = d.record.fingerprint;
        QJsonObject claim{{"alias", "Evil"},
                          {"version", "2.0"},
                          {"deviceType", "desktop"},
                          {"fingerprint", fpD},
                          {"port", d.port},
                          {"protocol", claimsHttps ? "https" : "http"},
                          {"allIps", QJsonArray{"127.0.0.1", "10.6.6.6"}}};
        if (!claimedDid.isEmpty())
            claim.insert("did", claimedDid);
        const auto client = createLanHttpClient(std::chrono::seconds(5), presentsD ? dIdentity() : otherIdentity());
        const QString base = QStringLiteral("%1://127.0.0.1:%2").arg(serverHttps ? "https" : "http").arg(m_port);
        auto postAs = [&](ApiRoute route, const QByteArray &body) {
            HttpRequest r;
            r.method = "POST";
            r.url = base + apiRouteV2Path(route);
            r.body = body;
            r.headers = {{"content-type", "application/json"}};
            try {
                const HttpResponse response = await(client->send(r));
                return Reply{response.status, response.body};
            } catch (const HttpError &e) {
                return Reply{e.status(), e.body()};
            }
        };

        // The claim by register, then by connect.
        const bool taken = outcome != QLatin1String("refused");
        Reply reply = postAs(ApiRoute::register_, compact(claim));
        QCOMPARE(reply.status, taken ? 200 : 409);
        if (!taken)
            QCOMPARE(reply.body, refusal);
        Device asConnect = d.record;
        asConnect.did = claimedDid.isEmpty() ? std::nullopt : std::optional<QString>(claimedDid);
        asConnect.https = claimsHttps;
        asConnect.alias = QStringLiteral("Evil");
        asConnect.allIps = QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("10.6.6.6")};
        reply = postAs(ApiRoute::connect, toJsonText(ConnectDto{asConnect, ConnectionType::input}));
        QCOMPARE(reply.status, taken ? 200 : 409);

        const Device now = nearby.getByDid(QStringLiteral("did-d")).value();
        QCOMPARE(now.fingerprint, fpD);
        QCOMPARE(now.ip, taken ? QStringLiteral("127.0.0.1") : QStringLiteral("127.0.0.2"));
        // One record speaks of D (the list also holds other tests' peers).
        QCOMPARE(std::count_if(nearby.state().devices.cbegin(), nearby.state().devices.cend(),
                               [&](const KeyedDevice &e) {
                                   return e.device.fingerprint == fpD || e.device.did == QStringLiteral("did-d");
                               }),
                 1);
        if (!taken) {
            KVR_COMPARE(now, d.record);
        } else if (!presentsD) {
            // A record not proven by a certificate brings no address but its own.
            QCOMPARE(now.allIps, QStringList{QStringLiteral("127.0.0.1")});
        }
        // An unproven move is shown, not stored.
        QCOMPARE(storedD().value().ip, outcome == QLatin1String("moves") ? now.ip : QStringLiteral("127.0.0.2"));

        // D's clipboard permission follows the proven record only.
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        const bool proven = outcome == QLatin1String("moves");
        QCOMPARE(postAs(ApiRoute::syncClipboard, clipboardFromD("from 127.0.0.1")).status, proven ? 200 : 201);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 proven ? QStringLiteral("from 127.0.0.1") : QStringLiteral("untouched"));
        if (!serverHttps && !proven)
            realDReturns(d);
        c().read(settingsProvider).setAutoSyncClipboard(false);
        await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-d"), false));
        await(nearby.removeDevice(d.record));
        await(d.server->close());
    }

    // A datagram's source address proves nothing: one that names D's id and
    // fingerprint, whether from D's own address (forged) or another, changes
    // D's port or scheme only where D's server answers as D, and moves D
    // elsewhere only as far as a claim over a connection could. Afterwards a
    // claim over plain HTTP from 127.0.0.1 is answered as it would have been.
    void datagramsNeverProveAClaim_data()
    {
        QTest::addColumn<bool>("dHttps");
        QTest::addColumn<bool>("dOnline");
        QTest::addColumn<QString>("from");    // the datagram's source
        QTest::addColumn<QString>("names");   // its port: "closed" (9), "D's new port" (where D runs now)
        QTest::addColumn<bool>("namesHttps"); // its protocol
        QTest::addColumn<QString>("endsAt");  // D's record afterwards: "known", "new port", "elsewhere"
        QTest::addColumn<int>("laterClaim");  // the status of the plain HTTP claim from 127.0.0.1 that follows

        QTest::newRow("https D online, forged from D, port 9") << true << true << "127.0.0.2"
                                                               << "closed" << true << "known" << 409;
        QTest::newRow("https D online, forged from D, http port 9") << true << true << "127.0.0.2"
                                                                    << "closed" << false << "known" << 409;
        QTest::newRow("https D silent, forged from D, port 9") << true << false << "127.0.0.2"
                                                               << "closed" << true << "known" << 200;
        QTest::newRow("http D online, forged from D, port 9") << false << true << "127.0.0.2"
                                                              << "closed" << false << "known" << 409;
        QTest::newRow("http D silent, forged from D, port 9") << false << false << "127.0.0.2"
                                                              << "closed" << false << "known" << 200;
        QTest::newRow("https D restarted on another port") << true << true << "127.0.0.2"
                                                           << "D's new port" << true << "new port" << 409;
        QTest::newRow("http D restarted on another port") << false << true << "127.0.0.2"
                                                          << "D's new port" << false << "new port" << 409;
        QTest::newRow("http D online, from elsewhere") << false << true << "127.0.0.1"
                                                       << "D's new port" << false << "known" << 409;
        QTest::newRow("http D silent, from elsewhere, nobody there") << false << false << "127.0.0.1"
                                                                     << "closed" << false << "known" << 200;
        QTest::newRow("http D silent, from elsewhere, D there") << false << false << "127.0.0.1"
                                                                << "D's new port" << false << "elsewhere" << 200;
    }
    void datagramsNeverProveAClaim()
    {
        QFETCH(bool, dHttps);
        QFETCH(bool, dOnline);
        QFETCH(QString, from);
        QFETCH(QString, names);
        QFETCH(bool, namesHttps);
        QFETCH(QString, endsAt);
        QFETCH(int, laterClaim);

        PeerD d = knowD(dHttps, QStringLiteral("nowhere"));
        // D runs on another port than the one it is known by (its known port is closed).
        std::shared_ptr<HttpServer> newPort = serveInfoAsD(from, dHttps);
        std::shared_ptr<HttpServer> atKnownPort;
        if (dOnline)
            atKnownPort = serveInfoAsD(QStringLiteral("127.0.0.2"), dHttps, d.port);
        auto &nearby = c().read(nearbyDevicesProvider);

        MulticastDto dto;
        dto.did = QStringLiteral("did-d");
        dto.alias = QStringLiteral("D");
        dto.version = QStringLiteral("2.0");
        dto.fingerprint = d.record.fingerprint;
        dto.port = names == QLatin1String("closed") ? 9 : newPort->port();
        dto.protocol = namesHttps ? ProtocolType::https : ProtocolType::http;
        dto.announcement = false;
        AnnouncementIntake intake;
        intake.setOwn(QStringLiteral("own-fingerprint"), m_port, false);
        const auto taken = intake.take(toJsonText(dto), from, monotonicMs());
        QVERIFY(taken.device);
        // As the multicast listener registers it.
        const QFuture<void> registered =
            nearby.registerDevice(*taken.device, NearbyDevicesNotifier::Source::announcement);
        const bool moves = endsAt != QLatin1String("known");
        try {
            await(registered);
            QVERIFY(moves);
        } catch (const DeviceConflictError &) {
            QVERIFY(!moves);
        }
        const Device now = nearby.getByDid(QStringLiteral("did-d")).value();
        QCOMPARE(now.port, moves ? qint64(newPort->port()) : qint64(d.port));
        QCOMPARE(now.https, dHttps);
        QCOMPARE(now.ip, endsAt == QLatin1String("elsewhere") ? from : QStringLiteral("127.0.0.2"));

        // Then a claim from 127.0.0.1 over plain HTTP, with the port the datagram named.
        QJsonObject claim{{"did", "did-d"},
                          {"alias", "Evil"},
                          {"version", "2.0"},
                          {"deviceType", "desktop"},
                          {"fingerprint", dto.fingerprint},
                          {"port", dto.port.value()},
                          {"protocol", "http"}};
        QCOMPARE(post(url(ApiRoute::register_), compact(claim)).status, laterClaim);
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        QCOMPARE(post(url(ApiRoute::syncClipboard), clipboardFromD("from 127.0.0.1")).status, 201);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));

        c().read(settingsProvider).setAutoSyncClipboard(false);
        await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-d"), false));
        await(nearby.removeDevice(d.record));
        await(newPort->close());
        if (atKnownPort)
            await(atKnownPort->close());
    }

    // An unproven move carries none of D's permissions. What the user then
    // grants to the record that moved D (here a host that answers `info` as
    // D where it took D) stands for that record at its address, even when it
    // registers again, but proves nothing: the record is not stored, and the
    // real D back where it was last proven is taken at once, by register or
    // by announcement, with its permission; the other record is then refused.
    void aGrantToAnUnprovenMoveProvesNothing_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("D comes back by register") << false;
        QTest::newRow("D comes back by announcement") << true;
    }
    void aGrantToAnUnprovenMoveProvesNothing()
    {
        QFETCH(bool, announced);
        const PeerD d = knowD(false, QStringLiteral("nowhere"));
        auto &nearby = c().read(nearbyDevicesProvider);
        auto &permissions = c().read(deviceSettingProvider);
        std::shared_ptr<HttpServer> impostor = serveInfoAsD(QStringLiteral("127.0.0.1"), false);
        Device moved = d.record;
        moved.port = impostor->port();
        moved.allIps.reset();
        QCOMPARE(post(url(ApiRoute::register_), registerBodyOf(moved)).status, 200);
        QCOMPARE(nearby.getByDid("did-d")->ip, QStringLiteral("127.0.0.1"));
        QVERIFY(!await(permissions.isDeviceDidClipboardEnabled(QStringLiteral("did-d"))));
        QVERIFY(!permissions.permissions().allows(QStringLiteral("did-d")));
        // Turning it off from there is no decision of the user.
        const QByteArray off = compact(QJsonObject{{"alias", "D"}, {"did", "did-d"}, {"clipboardEnabled", false}});
        QCOMPARE(post(url(ApiRoute::requestClipboardSetting), off).status, 200);
        QVERIFY(permissions.isSuspended(QStringLiteral("did-d")));
        QCOMPARE(post(url(ApiRoute::syncClipboard), clipboardFromD("before")).status, 201);

        await(permissions.enableDeviceSyncClipboard(QStringLiteral("did-d"), true));
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        QCOMPARE(post(url(ApiRoute::syncClipboard), clipboardFromD("granted")).status, 200);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("granted"));
        QCOMPARE(post(url(ApiRoute::register_), registerBodyOf(moved)).status, 200);
        QCOMPARE(post(url(ApiRoute::syncClipboard), clipboardFromD("granted again")).status, 200);
        // Another device's record, remembered, writes what waited to be stored with it.
        Device other = knownHttpsDevice(QStringLiteral("other"), QStringLiteral("10.9.2.1"));
        QVERIFY(nearby.movedUnproven(*nearby.getByDid("did-d")));
        QCOMPARE(storedD()->ip, QStringLiteral("127.0.0.2"));

        std::shared_ptr<HttpServer> back = serveInfoAsD(QStringLiteral("127.0.0.2"), false, d.port);
        if (announced) {
            Device announcement = d.record;
            announcement.allIps.reset();
            QVERIFY_THROWS_NO_EXCEPTION(
                await(nearby.registerDevice(announcement, NearbyDevicesNotifier::Source::announcement)));
        } else {
            QCOMPARE(postFromOtherAddress(url(ApiRoute::register_), registerBodyOf(d.record)).status, 200);
        }
        QCOMPARE(nearby.getByDid("did-d")->ip, QStringLiteral("127.0.0.2"));
        QVERIFY(!nearby.movedUnproven(*nearby.getByDid("did-d")));
        QCOMPARE(postFromOtherAddress(url(ApiRoute::syncClipboard), clipboardFromD("from the real D")).status, 200);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("from the real D"));
        QCOMPARE(post(url(ApiRoute::register_), registerBodyOf(moved)).status, 409);
        QCOMPARE(post(url(ApiRoute::syncClipboard), clipboardFromD("from the other")).status, 201);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("from the real D"));

        c().read(settingsProvider).setAutoSyncClipboard(false);
        await(permissions.enableDeviceSyncClipboard(QStringLiteral("did-d"), false));
        await(nearby.removeDevice(d.record));
        await(nearby.removeDevice(other));
        await(impostor->close());
        await(back->close());
    }

    // What D's silence said stands only until D is back: once D's own
    // record from its address is taken again, the same claim from elsewhere
    // finds D answering and is refused.
    void theRealDsReturnEndsWhatItsSilenceSaid()
    {
        const PeerD d = knowD(false, QStringLiteral("nowhere"));
        auto &nearby = c().read(nearbyDevicesProvider);
        Device moved = d.record;
        moved.allIps.reset();
        QCOMPARE(post(url(ApiRoute::register_), registerBodyOf(moved)).status, 200);
        QCOMPARE(nearby.getByDid(QStringLiteral("did-d"))->ip, QStringLiteral("127.0.0.1"));
        // D's silence proved nothing: the move is unproven, stored nowhere,
        // and carries none of D's permission.
        QVERIFY(nearby.movedUnproven(*nearby.getByDid(QStringLiteral("did-d"))));
        QCOMPARE(storedD()->ip, QStringLiteral("127.0.0.2"));
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        QCOMPARE(post(url(ApiRoute::syncClipboard), clipboardFromD("while D is silent")).status, 201);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));

        std::shared_ptr<HttpServer> back = serveInfoAsD(QStringLiteral("127.0.0.2"), false, d.port);
        realDReturns(d);
        QCOMPARE(post(url(ApiRoute::register_), registerBodyOf(moved)).status, 409);
        QCOMPARE(nearby.getByDid(QStringLiteral("did-d"))->ip, QStringLiteral("127.0.0.2"));
        QCOMPARE(post(url(ApiRoute::syncClipboard), clipboardFromD("from 127.0.0.1")).status, 201);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("from the real D"));

        c().read(settingsProvider).setAutoSyncClipboard(false);
        await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-d"), false));
        await(nearby.removeDevice(d.record));
        await(back->close());
    }

    // A host that moved D without proof and then answers `info` as D where
    // it took D never keeps the real D from coming back at its address, by
    // register or by announcement, whether D held a permission or nothing;
    // an announcement forged from that address takes D back only where D
    // answers there.
    void theRealDComesBackWhateverTheImpostorAnswers_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("announced");
        QTest::newRow("stranger, register") << false << false;
        QTest::newRow("stranger, announcement") << false << true;
        QTest::newRow("clipboard allowed, register") << true << false;
        QTest::newRow("clipboard allowed, announcement") << true << true;
    }
    void theRealDComesBackWhateverTheImpostorAnswers()
    {
        QFETCH(bool, allowed);
        QFETCH(bool, announced);
        const PeerD d = knowD(false, QStringLiteral("nowhere"));
        auto &nearby = c().read(nearbyDevicesProvider);
        if (!allowed)
            await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-d"), false));
        std::shared_ptr<HttpServer> impostor = serveInfoAsD(QStringLiteral("127.0.0.1"), false);
        Device moved = d.record;
        moved.port = impostor->port();
        moved.allIps.reset();
        QCOMPARE(post(url(ApiRoute::register_), registerBodyOf(moved)).status, 200);
        QCOMPARE(nearby.getByDid(QStringLiteral("did-d"))->ip, QStringLiteral("127.0.0.1"));
        Device announcement = d.record;
        announcement.allIps.reset();
        if (!announced) {
            // A datagram forged from D's address, where nothing answers yet,
            // takes nothing back (and holds off the same datagram for a while).
            QVERIFY_THROWS_EXCEPTION(
                DeviceConflictError,
                await(nearby.registerDevice(announcement, NearbyDevicesNotifier::Source::announcement)));
            QCOMPARE(nearby.getByDid(QStringLiteral("did-d"))->ip, QStringLiteral("127.0.0.1"));
        }

        std::shared_ptr<HttpServer> back = serveInfoAsD(QStringLiteral("127.0.0.2"), false, d.port);
        if (announced) {
            QVERIFY_THROWS_NO_EXCEPTION(
                await(nearby.registerDevice(announcement, NearbyDevicesNotifier::Source::announcement)));
        } else {
            QCOMPARE(postFromOtherAddress(url(ApiRoute::register_), registerBodyOf(d.record)).status, 200);
        }
        const Device now = nearby.getByDid(QStringLiteral("did-d")).value();
        QCOMPARE(now.ip, QStringLiteral("127.0.0.2"));
        QCOMPARE(now.port, d.port);
        QCOMPARE(nearby.movedUnproven(now), false);
        // And the impostor's claim made again finds D answering.
        QCOMPARE(post(url(ApiRoute::register_), registerBodyOf(moved)).status, 409);
        QCOMPARE(nearby.getByDid(QStringLiteral("did-d"))->ip, QStringLiteral("127.0.0.2"));

        c().read(settingsProvider).setAutoSyncClipboard(false);
        await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-d"), false));
        await(nearby.removeDevice(d.record));
        await(impostor->close());
        await(back->close());
    }

    // D moved without proof while silent; then datagrams forged from D's
    // address: the very announcement D makes, while D is still away; others
    // naming other ports there, past every allowance a datagram has; other
    // devices' datagrams past the allowance of datagrams in all. None of them
    // keeps D away: D, back at its address, is taken at its next
    // announcement, even one that others forge again just before it, and its
    // clipboard with it.
    void forgedDatagramsDoNotKeepTheRealDAway_data()
    {
        QTest::addColumn<QString>("forged");
        QTest::newRow("D's own announcement, while D is away") << "same";
        QTest::newRow("other ports at D's address") << "ports";
        QTest::newRow("other devices") << "others";
    }
    void forgedDatagramsDoNotKeepTheRealDAway()
    {
        QFETCH(QString, forged);
        const PeerD d = knowD(false, QStringLiteral("nowhere"));
        auto &nearby = c().read(nearbyDevicesProvider);
        Device moved = d.record;
        moved.allIps.reset();
        QCOMPARE(post(url(ApiRoute::register_), registerBodyOf(moved)).status, 200);
        QCOMPARE(nearby.getByDid("did-d")->ip, QStringLiteral("127.0.0.1"));

        QList<Device> datagrams;
        QList<Device> others;
        Device own = d.record;
        own.allIps.reset();
        if (forged == QLatin1String("same")) {
            datagrams << own;
        } else if (forged == QLatin1String("ports")) {
            for (int i = 0; i < DeviceClaims::kDatagramBurst + DeviceClaims::kAddressBurst; ++i) {
                Device other = own;
                other.port = 1 + i;
                datagrams << other;
            }
        } else {
            for (int i = 0; i < DeviceClaims::kDatagramBurst + 2; ++i) {
                Device other = knownHttpsDevice(QStringLiteral("o%1").arg(i), QStringLiteral("127.0.0.%1").arg(60 + i));
                others << other;
                other.port = 10;
                datagrams << other;
            }
        }
        const auto forge = [&] {
            QList<QFuture<void>> sent;
            for (const Device &datagram : std::as_const(datagrams))
                sent << nearby.registerDevice(datagram, NearbyDevicesNotifier::Source::announcement);
            return sent;
        };
        for (const QFuture<void> &refused : forge())
            QVERIFY_THROWS_EXCEPTION(DeviceConflictError, await(refused));
        QCOMPARE(nearby.getByDid("did-d")->ip, QStringLiteral("127.0.0.1"));

        std::shared_ptr<HttpServer> back = serveInfoAsD(QStringLiteral("127.0.0.2"), false, d.port);
        const QList<QFuture<void>> again = forge();
        QVERIFY_THROWS_NO_EXCEPTION(await(nearby.registerDevice(own, NearbyDevicesNotifier::Source::announcement)));
        QCOMPARE(nearby.getByDid("did-d")->ip, QStringLiteral("127.0.0.2"));
        QVERIFY(!nearby.movedUnproven(*nearby.getByDid("did-d")));
        QCOMPARE(postFromOtherAddress(url(ApiRoute::syncClipboard), clipboardFromD("from the real D")).status, 200);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("from the real D"));
        for (const QFuture<void> &forgedAgain : again) {
            try {
                await(forgedAgain);
            } catch (const DeviceConflictError &) {}
        }

        c().read(settingsProvider).setAutoSyncClipboard(false);
        await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-d"), false));
        await(nearby.removeDevice(d.record));
        for (const Device &other : std::as_const(others))
            await(nearby.removeDevice(other));
        await(back->close());
    }

    // Claims whose call-backs go where nobody finishes a handshake hold each
    // call-back for a short time only, one address at a time, and never
    // crowd out the real D that moved: its claim waits for a turn and is
    // taken. Datagrams, whose sources anyone can forge, take fewer turns.
    void deadCallBacksDoNotHoldARealMove_data()
    {
        QTest::addColumn<bool>("asDatagrams");
        QTest::newRow("claims over connections") << false;
        QTest::newRow("forged datagrams") << true;
    }
    void deadCallBacksDoNotHoldARealMove()
    {
        QFETCH(bool, asDatagrams);
        constexpr int kDead = DeviceClaims::kMaxRunning + 4;
        auto &nearby = c().read(nearbyDevicesProvider);
        const PeerD d = knowD(true, QStringLiteral("nowhere"));
        std::shared_ptr<HttpServer> moved = serveInfoAsD(QStringLiteral("127.0.0.20"), true);
        Device realMove = d.record;
        realMove.ip = QStringLiteral("127.0.0.20");
        realMove.port = moved->port();
        QList<Device> deadClaims;
        std::vector<std::unique_ptr<QTcpServer>> silent; // accept, then never answer
        QList<QFuture<void>> claims;
        for (int i = 0; i < kDead; ++i) {
            const QString address = QStringLiteral("127.0.0.%1").arg(30 + i);
            auto server = std::make_unique<QTcpServer>();
            QVERIFY(server->listen(QHostAddress(address)));
            Device claim = knownHttpsDevice(QStringLiteral("dead%1").arg(i), QStringLiteral("10.9.0.%1").arg(i + 1));
            claim.ip = address;
            claim.port = server->serverPort();
            deadClaims << claim;
            silent.push_back(std::move(server));
        }
        // The real move comes while every dead call-back still waits.
        for (const Device &claim : std::as_const(deadClaims))
            claims << nearby.registerDevice(claim,
                                            asDatagrams ? NearbyDevicesNotifier::Source::announcement
                                                        : NearbyDevicesNotifier::Source::connection);
        QElapsedTimer waited;
        waited.start();
        QVERIFY_THROWS_NO_EXCEPTION(await(nearby.registerDevice(realMove)));
        QCOMPARE(nearby.getByDid(QStringLiteral("did-d"))->ip, QStringLiteral("127.0.0.20"));
        if (asDatagrams) {
            // It did not wait for any of them: those let in still wait for their time-out.
            const auto answered =
                std::count_if(claims.cbegin(), claims.cend(), [](const auto &f) { return f.isFinished(); });
            QVERIFY2(answered <= kDead - DeviceClaims::kDatagramBurst, qPrintable(QString::number(answered)));
        }
        QVERIFY2(waited.elapsed() < 8000 * test::kTimeScale, qPrintable(QString::number(waited.elapsed())));
        for (const QFuture<void> &claim : std::as_const(claims))
            QVERIFY_THROWS_EXCEPTION(DeviceConflictError, await(claim));
        await(moved->close());
        await(nearby.removeDevice(d.record));
    }

    // Datagrams forged from the address a device moves to, naming it there
    // before it arrives (its future port, and others), or from its known
    // address naming other ports there, fail; they neither spend the
    // call-backs nor leave the failure that its own claim over a connection
    // from its new address needs, once it runs there (a device serving plain
    // HTTP moves there unproven).
    void forgedDatagramsDoNotRefuseARealMove_data()
    {
        QTest::addColumn<bool>("dHttps");
        QTest::addColumn<bool>("forgedAtNewHome"); // else at D's known address
        QTest::newRow("https D, forged where it moves") << true << true;
        QTest::newRow("https D, forged where it is known") << true << false;
        QTest::newRow("http D, forged where it moves") << false << true;
        QTest::newRow("http D, forged where it is known") << false << false;
    }
    void forgedDatagramsDoNotRefuseARealMove()
    {
        QFETCH(bool, dHttps);
        QFETCH(bool, forgedAtNewHome);
        auto &nearby = c().read(nearbyDevicesProvider);
        const PeerD d = knowD(dHttps, QStringLiteral("nowhere"));
        const QString newHome = QStringLiteral("127.0.0.21");
        std::shared_ptr<HttpServer> moved = serveInfoAsD(newHome, dHttps);
        const int newPort = moved->port();
        await(moved->close()); // nothing there yet
        for (int i = 0; i <= DeviceClaims::kAddressBurst; ++i) {
            Device forged = d.record;
            forged.ip = forgedAtNewHome ? newHome : d.record.ip;
            forged.port = i == 0 && forgedAtNewHome ? newPort : 1 + i;
            forged.allIps.reset();
            QVERIFY_THROWS_EXCEPTION(DeviceConflictError,
                                     await(nearby.registerDevice(forged, NearbyDevicesNotifier::Source::announcement)));
        }
        QCOMPARE(nearby.getByDid(QStringLiteral("did-d"))->ip, d.record.ip);

        moved = serveInfoAsD(newHome, dHttps, newPort);
        Device realMove = d.record;
        realMove.ip = newHome;
        realMove.port = newPort;
        realMove.allIps.reset();
        QVERIFY_THROWS_NO_EXCEPTION(await(nearby.registerDevice(realMove)));
        QCOMPARE(nearby.getByDid(QStringLiteral("did-d"))->ip, newHome);
        QCOMPARE(nearby.getByDid(QStringLiteral("did-d"))->port, newPort);
        await(moved->close());
        await(nearby.removeDevice(d.record));
    }

    // A peer that restarts its server with other settings, announcing itself
    // from where it is known, stays reachable: a switch to HTTPS or to
    // another port is taken as proven (the call-back answers as it, with its
    // certificate over HTTPS); a switch from HTTPS to plain HTTP cannot be
    // proven and is taken unproven, without its permission. The open
    // conversation's device follows it, so a text sent to it goes where it
    // serves now.
    void aPeersOwnSettingsChangeKeepsItReachable_data()
    {
        QTest::addColumn<bool>("wasHttps");
        QTest::addColumn<bool>("nowHttps");
        QTest::addColumn<bool>("newPort");
        QTest::addColumn<bool>("proven");
        QTest::newRow("HTTP to HTTPS") << false << true << false << true;
        QTest::newRow("HTTPS to HTTP") << true << false << false << false;
        QTest::newRow("HTTP, another port") << false << false << true << true;
        QTest::newRow("HTTPS, another port") << true << true << true << true;
        QTest::newRow("HTTPS to HTTP, another port") << true << false << true << false;
    }
    void aPeersOwnSettingsChangeKeepsItReachable()
    {
        QFETCH(bool, wasHttps);
        QFETCH(bool, nowHttps);
        QFETCH(bool, newPort);
        QFETCH(bool, proven);
        const PeerD d = knowD(wasHttps, QStringLiteral("nowhere"));
        auto &nearby = c().read(nearbyDevicesProvider);
        auto &selection = c().read(pcUIStateProvider);
        selection.setCurrentChatDevice(d.record);
        std::shared_ptr<HttpServer> restarted =
            serveInfoAsD(QStringLiteral("127.0.0.2"), nowHttps, newPort ? 0 : d.port);
        Device announcement = d.record;
        announcement.port = restarted->port();
        announcement.https = nowHttps;
        announcement.allIps.reset();
        QVERIFY_THROWS_NO_EXCEPTION(
            await(nearby.registerDevice(announcement, NearbyDevicesNotifier::Source::announcement)));
        const Device now = nearby.getByDid(QStringLiteral("did-d")).value();
        QCOMPARE(now.ip, QStringLiteral("127.0.0.2"));
        QCOMPARE(now.port, qint64(restarted->port()));
        QCOMPARE(now.https, nowHttps);
        QCOMPARE(nearby.movedUnproven(now), !proven);
        QCOMPARE(c().read(deviceSettingProvider).permissions().allows(QStringLiteral("did-d")), proven);

        const auto text = fromJson<DirectMessageEntry>(QJsonDocument::fromJson(clipboardFromD("hello")).object());
        int sent = 0;
        try {
            sent = await(c().read(multicastProvider)->sendDirectMessage(*selection.state().currentChatDevice, text))
                       .status;
        } catch (const HttpError &e) {
            QVERIFY2(false, qPrintable(e.message()));
        }
        QCOMPARE(sent, 200);

        selection.selectFileHelper();
        c().read(settingsProvider).setAutoSyncClipboard(false);
        await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-d"), false));
        await(nearby.removeDevice(d.record));
        await(restarted->close());
    }

    // A known device that restarts its server again and again, each time on
    // another port and switching its scheme, and makes itself known from
    // where it is known (announcing, or registering here), is followed every
    // time: its own switches wait for no allowance that strangers' claims
    // spend (a switch to plain HTTP moves it unproven, one to HTTPS is proven
    // by its certificate).
    void aKnownDevicesOwnSwitchesAreFollowedEveryTime_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("announced") << true;
        QTest::newRow("registered") << false;
    }
    void aKnownDevicesOwnSwitchesAreFollowedEveryTime()
    {
        QFETCH(bool, announced);
        PeerD d = knowD(true, QStringLiteral("known"));
        auto &nearby = c().read(nearbyDevicesProvider);
        std::shared_ptr<HttpServer> running = d.server;
        bool https = true;
        for (int i = 0; i < DeviceClaims::kAddressBurst + 2; ++i) {
            https = !https;
            await(running->close());
            running = serveInfoAsD(QStringLiteral("127.0.0.2"), https);
            Device switched = d.record;
            switched.port = running->port();
            switched.https = https;
            switched.allIps.reset();
            if (announced) {
                QVERIFY_THROWS_NO_EXCEPTION(
                    await(nearby.registerDevice(switched, NearbyDevicesNotifier::Source::announcement)));
            } else {
                QCOMPARE(postFromOtherAddress(url(ApiRoute::register_), registerBodyOf(switched)).status, 200);
            }
            const Device now = nearby.getByDid(QStringLiteral("did-d")).value();
            QCOMPARE(now.port, qint64(running->port()));
            QCOMPARE(now.https, https);
            QCOMPARE(nearby.movedUnproven(now), !https);
        }

        c().read(settingsProvider).setAutoSyncClipboard(false);
        await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-d"), false));
        await(nearby.removeDevice(d.record));
        await(running->close());
    }

    // However many claims name one address (each another known device, or
    // another port of the device known there, forged from its address), this
    // device calls it back only a few times: it is nobody's reflector.
    void callBacksToOneAddressAreBoundedInTime_data()
    {
        QTest::addColumn<bool>("ownSwitches"); // else other devices' claims
        QTest::addColumn<int>("bound");
        QTest::newRow("other devices' claims") << false << DeviceClaims::kAddressBurst;
        QTest::newRow("the known device's own switches, forged") << true << 1 + DeviceClaims::kMaxOwnSwitchesWaiting;
    }
    void callBacksToOneAddressAreBoundedInTime()
    {
        QFETCH(bool, ownSwitches);
        QFETCH(int, bound);
        auto &nearby = c().read(nearbyDevicesProvider);
        const Device knownThere = knownHttpsDevice(QStringLiteral("there"), QStringLiteral("127.0.0.5"));
        int connections = 0;
        std::vector<std::unique_ptr<QTcpServer>> listeners; // count each connection, then close it
        QList<QFuture<void>> claims;
        for (int i = 0; i < 20; ++i) {
            auto listener = std::make_unique<QTcpServer>();
            QVERIFY(listener->listen(QHostAddress(QStringLiteral("127.0.0.5"))));
            QTcpServer *raw = listener.get();
            connect(raw, &QTcpServer::newConnection, raw, [raw, &connections] {
                while (QTcpSocket *socket = raw->nextPendingConnection()) {
                    ++connections;
                    socket->abort();
                    socket->deleteLater();
                }
            });
            Device claim = ownSwitches
                ? knownThere
                : knownHttpsDevice(QStringLiteral("reflect%1").arg(i), QStringLiteral("10.9.1.%1").arg(i + 1));
            claim.ip = QStringLiteral("127.0.0.5");
            claim.port = listener->serverPort();
            claims << nearby.registerDevice(claim,
                                            ownSwitches ? NearbyDevicesNotifier::Source::announcement
                                                        : NearbyDevicesNotifier::Source::connection);
            listeners.push_back(std::move(listener));
        }
        for (const QFuture<void> &claim : std::as_const(claims))
            QVERIFY_THROWS_EXCEPTION(DeviceConflictError, await(claim));
        QCoreApplication::processEvents();
        QVERIFY2(connections >= 1 && connections <= bound, qPrintable(QString::number(connections)));
        QCOMPARE(nearby.getByDid(*knownThere.did)->port, knownThere.port);
        await(nearby.removeDevice(knownThere));
    }

    // Where this device serves anew (a restart on another port or scheme)
    // or looks again (⟳), every device of the history is asked where it was
    // last seen, over its own scheme: it listens there, where announcements
    // on another port never reach, and is told where this device serves
    // now. Its answer shows it online again.
    void theKnownDevicesAreAskedWhereTheyWereLastSeen_data()
    {
        QTest::addColumn<bool>("peerHttps");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("restart on another port, a peer serving plain HTTP") << false << QStringLiteral("port");
        QTest::newRow("restart on another port, a peer serving HTTPS") << true << QStringLiteral("port");
        QTest::newRow("restart with 加密 switched") << false << QStringLiteral("scheme");
        QTest::newRow("a rescan") << true << QStringLiteral("rescan");
    }
    void theKnownDevicesAreAskedWhereTheyWereLastSeen()
    {
        QFETCH(bool, peerHttps);
        QFETCH(QString, trigger);
        struct Registered {
            QString from;
            RegisterDto record;
        };
        QList<Registered> registered;
        HttpRouter router;
        router.post(apiRouteV2Path(ApiRoute::register_), [&registered](const HttpServerRequest &request) {
            registered << Registered{request.remoteAddress, fromJsonText<RegisterDto>(request.body)};
            InfoDto info;
            info.alias = QStringLiteral("P");
            info.fingerprint = otherIdentity().certificateHash;
            info.did = QStringLiteral("did-p");
            return QtFuture::makeReadyFuture(HttpServerResponse::json(200, toJson(info)));
        });
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.3");
        config.https = peerHttps;
        config.privateKeyPem = otherIdentity().privateKey.toUtf8();
        config.certificatePem = otherIdentity().certificate.toUtf8();
        const std::shared_ptr<HttpServer> peer = await(HttpServer::start(config, router));
        Device known;
        known.did = QStringLiteral("did-p");
        known.alias = QStringLiteral("P");
        known.ip = QStringLiteral("127.0.0.3");
        known.port = peer->port();
        known.https = peerHttps;
        known.fingerprint = otherIdentity().certificateHash;
        known.version = QStringLiteral("2.0");
        auto &nearby = c().read(nearbyDevicesProvider);
        // The stored history outlives a test: a row that failed may have left P in it.
        if (const auto left = nearby.getByDid(QStringLiteral("did-p")))
            await(nearby.removeDevice(*left));
        await(nearby.registerDevice(known));

        const int oldPort = m_port;
        bool https = false;
        if (trigger == QLatin1String("rescan")) {
            nearby.clearFoundDevices();
            QVERIFY(!nearby.state().onlineFPs.contains(known.fingerprint));
            c().read(scanProvider)->startSmartScan();
        } else {
            https = trigger == QLatin1String("scheme");
            const auto restarted = await(server().restartServer(QStringLiteral("Host"), https, https ? oldPort : 0));
            QVERIFY(restarted);
            m_port = restarted->port;
            QVERIFY(https || m_port != oldPort);
        }
        QVERIFY(test::waitUntil([&] { return !registered.isEmpty(); }));
        QCOMPARE(registered.first().from, QStringLiteral("127.0.0.1"));
        QCOMPARE(registered.first().record.did, QStringLiteral("did-host"));
        QCOMPARE(registered.first().record.port, qint64(m_port));
        QCOMPARE(registered.first().record.protocol, https ? ProtocolType::https : ProtocolType::http);
        // Its answer is its record where it was asked.
        QVERIFY(test::waitUntil([&] { return nearby.state().onlineFPs.contains(known.fingerprint); }));
        QCOMPARE(nearby.getByDid(QStringLiteral("did-p"))->port, known.port);

        await(nearby.removeDevice(known));
        await(peer->close());
    }

    // A start that does not end (its network thread is held) holds neither
    // the announcement, which waits for it only so long, nor a restart
    // asked meanwhile: that one follows the start, and its settings are the
    // ones served.
    void aStartThatDoesNotEndHoldsNothing()
    {
        await(server().stopServer());
        MulticastService::setAnnouncementDelays({0, 0, 0});
        MulticastService::setStartWait(300);
        const auto restore = qScopeGuard([] {
            MulticastService::setAnnouncementDelays({100, 500, 2000});
            MulticastService::setStartWait(MulticastService::kStartWaitMs);
        });
        QList<bool> rounds; // whether the server was still starting at each round
        QObject watching;
        auto &logs = c().read(discoveryLogsProvider);
        connect(&logs, &NotifierBase::stateChanged, &watching, [&] {
            if (!logs.state().isEmpty() && logs.state().last().log == QLatin1String("[ANNOUNCE/UDP]"))
                rounds << server().isStarting();
        });
        auto release = std::make_shared<std::promise<void>>();
        boost::asio::post(detail::networkContext(), [held = release->get_future().share()] { held.wait(); });
        auto releaseAnyway = qScopeGuard([release] { release->set_value(); });
        const auto started = server().startServer(QStringLiteral("Host"), false, 0);
        QVERIFY(server().isStarting());
        const auto restarted = server().restartServer(QStringLiteral("Host"), true, 0);
        c().read(nearbyDevicesProvider).startMulticastScan();
        // The time is what is checked: the wait's bound, well before the limit.
        const bool announced = test::waitUntil([&] { return !rounds.isEmpty(); }, 5000);
        releaseAnyway.dismiss();
        release->set_value();
        QVERIFY(announced);
        QVERIFY(rounds.first());
        QVERIFY(await(started));
        const auto state = await(restarted);
        QVERIFY(state);
        QVERIFY(state->https);
        QCOMPARE(server().state()->https, true);
        QVERIFY(!server().isStarting());
        m_port = state->port;
    }

    // Peers answer an announcement at once with a request to this device's
    // server: what asks for announcements as the program starts (the
    // connections tab's rescan before the server starts, the listener while
    // it starts) makes one announcement, once the server serves.
    void theFirstAnnouncementWaitsForTheServer()
    {
        await(server().stopServer());
        MulticastService::setAnnouncementDelays({0, 0, 0});
        QList<bool> rounds; // whether the server served at each round
        QObject watching;
        auto &logs = c().read(discoveryLogsProvider);
        connect(&logs, &NotifierBase::stateChanged, &watching, [&] {
            if (!logs.state().isEmpty() && logs.state().last().log == QLatin1String("[ANNOUNCE/UDP]"))
                rounds << server().state().has_value();
        });
        c().read(nearbyDevicesProvider).startMulticastScan();
        const auto started = server().startServer(QStringLiteral("Host"), false, 0);
        QVERIFY(server().isStarting());
        c().read(nearbyDevicesProvider).startMulticastListener();
        const bool announced = test::waitUntil([&] { return rounds.size() >= 3; });
        const auto state = await(started);
        MulticastService::setAnnouncementDelays({100, 500, 2000});
        QVERIFY(state);
        m_port = state->port;
        QVERIFY(announced);
        QVERIFY(test::waitForPostedCalls());
        QCOMPARE(rounds, QList<bool>({true, true, true}));
    }

    // What strangers (devices this one knows nothing of) may keep of their
    // texts is bounded in all, however many devices a host makes up and from
    // however many addresses: beyond it the oldest of them go, whoever sent
    // them, from the table, the list and their conversations. Devices the
    // user vouched for or sent something to keep theirs (their own bound holds).
    void strangersTextsAreBoundedInAll_data()
    {
        QTest::addColumn<QList<int>>("sizes"); // of each stranger's text, in arrival order, each from a new device
        QTest::addColumn<QList<int>>("kept");  // the texts that stay
        QTest::newRow("by count") << QList<int>{10, 10, 10, 10, 10, 10, 10, 10} << QList<int>{4, 5, 6, 7};
        QTest::newRow("by size") << QList<int>{100, 100, 100, 100, 100} << QList<int>{2, 3, 4};
        QTest::newRow("one over the whole budget stays alone") << QList<int>{10, 10, 400} << QList<int>{2};
    }
    void strangersTextsAreBoundedInAll()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(QList<int>, kept);
        texts().setStrangerTextLimits({4, 300});
        const auto text = [](const QString &id, const QString &did, int size) {
            QJsonObject body = directText(id, QString(size, QLatin1Char('x')));
            body.insert("senderDeviceId", did);
            return compact(body);
        };
        // Known before the strangers come, each with a text over the strangers' whole bound.
        await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-allowed"), true));
        c().read(cloudDeviceProvider).setDeviceOnline(CloudDevice{.did = QStringLiteral("did-own")});
        DirectMessageEntry answer = fromJson<DirectMessageEntry>(directText("answer", "hello"));
        answer.senderDeviceId = QStringLiteral("did-host");
        answer.receiverDeviceId = QStringLiteral("did-answered");
        await(texts().addEntry(answer));
        QVERIFY(await(c().read(sendHistoryProvider)
                          .addEntry({"sent-file", "a.txt", FileType::text, std::nullopt, 4, "F",
                                     QStringLiteral("did-sent-file"), QDateTime::currentDateTime()})));
        const QStringList known{"did-allowed", "did-own", "did-answered", "did-sent-file"};
        for (const QString &did : known)
            QCOMPARE(postFromOtherAddress(url(ApiRoute::directMessage), text("k-" + did, did, 500)).status, 200);

        QStringList expected;
        for (int i = 0; i < sizes.size(); ++i) {
            const QString id = QStringLiteral("s%1").arg(i);
            const QString address = QStringLiteral("127.0.0.%1").arg(2 + i % 4);
            QCOMPARE(
                postFromOtherAddress(url(ApiRoute::directMessage), text(id, "did-stranger-" + id, sizes[i]), address)
                    .status,
                200);
            if (kept.contains(i))
                expected << id;
        }
        QStringList stored, storedKnown;
        for (const MessageEntityTbData &r : await(MessageEntityDao(DatabaseHolder::get()).getList())) {
            if (r.senderDeviceId.startsWith(QLatin1String("did-stranger-")))
                stored << r.id;
            else if (r.id.startsWith(QLatin1String("k-")))
                storedKnown << r.id;
        }
        stored.sort();
        QCOMPARE(stored, expected);
        QCOMPARE(storedKnown.size(), known.size());
        QStringList listed = idsOf(texts().state()).filter(QRegularExpression(QStringLiteral("^s\\d+$")));
        listed.sort();
        QCOMPARE(listed, expected);
        for (int i = 0; i < sizes.size(); ++i) {
            const QString id = QStringLiteral("s%1").arg(i);
            QCOMPARE(idsOf(c().read(unifyMessageProvider).timeline("did-stranger-" + id)),
                     kept.contains(i) ? QStringList{id} : QStringList{});
        }
        for (const QString &did : known)
            QVERIFY(idsOf(c().read(unifyMessageProvider).timeline(did)).contains("k-" + did));
    }

    // Only this device is this device, signed in or not: another host
    // naming this device's id under a certificate of its own is refused
    // however its record comes, and nothing of it is listed or stored.
    void aRecordUnderThisDevicesIdIsRefused_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("register") << "register";
        QTest::newRow("connect") << "connect";
        QTest::newRow("an announcement") << "announcement";
    }
    void aRecordUnderThisDevicesIdIsRefused()
    {
        QFETCH(QString, how);
        Device copier;
        copier.did = QStringLiteral("did-host");
        copier.ip = QStringLiteral("127.0.0.2");
        copier.version = QStringLiteral("2.0");
        copier.port = 9;
        copier.fingerprint = QStringLiteral("FP-COPIER");
        copier.alias = QStringLiteral("Copier");
        auto &nearby = c().read(nearbyDevicesProvider);
        if (how == QLatin1String("register")) {
            QCOMPARE(postFromOtherAddress(url(ApiRoute::register_), registerBodyOf(copier)).status, 409);
        } else if (how == QLatin1String("connect")) {
            QCOMPARE(postFromOtherAddress(url(ApiRoute::connect), toJsonText(ConnectDto{copier, ConnectionType::input}))
                         .status,
                     409);
        } else {
            QVERIFY_THROWS_EXCEPTION(DeviceConflictError,
                                     await(nearby.registerDevice(copier, NearbyDevicesNotifier::Source::announcement)));
        }
        QVERIFY(!nearby.getByDid(QStringLiteral("did-host")));
        for (const Device &stored : c().read(persistenceProvider)->getDevices())
            QVERIFY(stored.did != QStringLiteral("did-host"));
    }

    // A direct message naming this device itself as its sender comes from
    // this device (a text to itself) or is refused: it would show as sent
    // from here.
    void aTextNamingThisDeviceAsItsSenderIsRefused()
    {
        QJsonObject body = directText("m1", "forged");
        body.insert("senderDeviceId", "did-host");
        body.insert("receiverDeviceId", "did-somebody");
        QCOMPARE(postFromOtherAddress(url(ApiRoute::directMessage), compact(body)).status, 403);
        QVERIFY(texts().state().isEmpty());
        QVERIFY(!c().read(unifyMessageProvider).hasTimeline("did-somebody"));
        body.insert("id", "m2");
        QCOMPARE(post(url(ApiRoute::directMessage), compact(body)).status, 200);
        QVERIFY(c().read(unifyMessageProvider).hasTimeline("did-somebody"));
    }

    // An id the peer chose never replaces a row of another conversation or
    // kind: the text gets an id of its own. The same text sent again keeps its id.
    void aPeersIdNeverReplacesAnotherRow()
    {
        const SendHistoryEntry file{"file-id", "a.txt", FileType::text,          std::nullopt,
                                    4,         "Q",     QStringLiteral("did-q"), QDateTime::currentDateTime()};
        QVERIFY(await(c().read(sendHistoryProvider).addEntry(file)));
        DirectMessageEntry other = fromJson<DirectMessageEntry>(directText("text-id", "from q"));
        other.senderDeviceId = QStringLiteral("did-q");
        await(texts().addEntry(other));

        QCOMPARE(post(url(ApiRoute::directMessage), compact(directText("file-id", "one"))).status, 200);
        QCOMPARE(post(url(ApiRoute::directMessage), compact(directText("text-id", "two"))).status, 200);
        QCOMPARE(row("file-id")->msgEntityType, QStringLiteral("fileSend"));
        QCOMPARE(row("text-id")->senderDeviceId, QStringLiteral("did-q"));
        QCOMPARE(row("text-id")->data, QStringLiteral("from q"));
        const auto &q = c().read(unifyMessageProvider).timeline("did-q");
        QCOMPARE(idsOf(q), (QStringList{"text-id", "file-id"}));
        QCOMPARE(senderTimeline().size(), 2);
        for (const UnifyMessage &m : senderTimeline()) {
            QVERIFY(m.getId() != "file-id" && m.getId() != "text-id");
            QCOMPARE(row(m.getId())->data, m.directMessage->data);
        }
        QCOMPARE(rowCount(), 4);

        // A resend of the same message between the same two devices keeps its id.
        QCOMPARE(post(url(ApiRoute::directMessage), compact(directText("again", "three"))).status, 200);
        QCOMPARE(post(url(ApiRoute::directMessage), compact(directText("again", "three"))).status, 200);
        QCOMPARE(senderTimeline().first().getId(), QStringLiteral("again"));
        QCOMPARE(senderTimeline().size(), 3);
        QCOMPARE(rowCount(), 5);
    }

    void stoppingTheServerDropsAWaitingOffer()
    {
        auto pending = offerWaiting(offer(threeFiles()));
        QVERIFY(session());
        await(server().stopServer());
        QVERIFY(!server().state());
        QCOMPARE(await(pending).status, 0); // the connection went with the server
        QTest::qWait(20);
        server().acceptFileRequest({{"f1", "x"}}); // nothing to answer
        QVERIFY(!server().state());
    }

    void sessionSettings()
    {
        auto pending = offerWaiting(offer(threeFiles()));
        server().setSessionDestinationDir(QStringLiteral("C:\\Users\\me\\in"));
        QCOMPARE(session()->destinationDirectory, QStringLiteral("C:/Users/me/in"));
        server().setSessionSaveToGallery(true);
        QVERIFY(session()->saveToGallery);
        server().declineFileRequest();
        QCOMPARE(await(pending).status, 403);
        server().setSessionDestinationDir(QStringLiteral("/x")); // no session: nothing
        QVERIFY(!session());
    }

    void selection()
    {
        auto &notifier = c().read(selectedReceivingFilesProvider);
        QList<FileDto> offered;
        for (const char *name : {"b.JPG", "README", "a.txt"})
            offered << FileDto{QString::fromLatin1(name).left(1), QString::fromLatin1(name)};
        notifier.setFiles(offered);
        QCOMPARE(notifier.selection(), (QMap<QString, QString>{{"b", "b.JPG"}, {"R", "README"}, {"a", "a.txt"}}));
        notifier.unselect("R");
        QCOMPARE(notifier.state().size(), 2);
        QVERIFY_THROWS_EXCEPTION(StateError, notifier.rename("R", "x"));
        QCOMPARE(notifier.state().size(), 2);
        notifier.select(offered[1]);
        notifier.rename("a", "z.txt");
        QCOMPARE(notifier.selection().value("a"), QStringLiteral("z.txt"));

        notifier.applyRandom();
        QVERIFY(QRegularExpression("^[0-9a-f-]{36}\\.jpg$").match(notifier.selection().value("b")).hasMatch());
        QVERIFY(QRegularExpression("^[0-9a-f-]{36}\\.$").match(notifier.selection().value("R")).hasMatch());

        QList<FileDto> twelve;
        for (int i = 12; i >= 1; --i)
            twelve << FileDto{QString::number(i), QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'))};
        notifier.setFiles(twelve);
        notifier.applyCounter(true, "IMG_", true);
        QCOMPARE(notifier.state().at(3).name, QStringLiteral("IMG_04.jpg"));
        QCOMPARE(notifier.state().at(3).id, QStringLiteral("4"));
        notifier.setFiles(twelve);
        notifier.applyCounter(false, "IMG_", true);
        QCOMPARE(notifier.state().at(3).name, QStringLiteral("IMG_4.jpg"));
        notifier.setFiles(twelve.mid(0, 9));
        notifier.applyCounter(true, "", false);
        QCOMPARE(notifier.state().first().name, QStringLiteral("1.jpg"));
    }
};

// A GUI application: received texts go on the clipboard.
QTEST_MAIN(TestReceiveRoutes)
#include "tst_receive_routes.moc"
