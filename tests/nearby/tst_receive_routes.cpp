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
#include "nearby/clipboard/clipboard_notifier.h"
#include "nearby/clipboard/device_setting_notifier.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/transfer/send_history_notifier.h"
#include "database/sql/sql_connection.h"
#include "nearby/api_route.h"
#include "nearby/http/http_client_set.h"
#include "nearby/http/http_server.h"
#include "nearby/model/connect_dto.h"
#include "nearby/model/info_dto.h"
#include "model/nearby/peer_bounds.h"
#include "nearby/server/selected_receiving_files_notifier.h"
#include "nearby/server/server_notifier.h"
#include "core/shell/window_visibility.h"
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
#include <QSignalSpy>
#include <QTcpSocket>
#include <QUuid>
#include <QWindow>
#include <QtTest>

#include "support/await_future.h"
#include "support/sender_requests.h"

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
        const QUrl u(fullUrl);
        QTcpSocket socket;
        if (!socket.bind(QHostAddress(address)))
            return {};
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
        if (!socket.waitForConnected(2000))
            return {};
        socket.write("POST " + u.path(QUrl::FullyEncoded).toUtf8() + "?" + u.query(QUrl::FullyEncoded).toUtf8() +
                     " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\n\r\n" + body);
        const QByteArray raw = readToClose(socket);
        const qsizetype split = raw.indexOf("\r\n\r\n");
        return {raw.mid(9, 3).toInt(), split < 0 ? QByteArray() : raw.mid(split + 4)};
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

private slots:
    void initTestCase()
    {
        PersistenceService::resetForTests();
        m_home = std::make_unique<test::IsolatedHome>();
    }

    void init()
    {
        m_inbox = std::make_unique<QTemporaryDir>();
        PersistenceService::resetForTests();
        auto service = PersistenceService::initialize();
        DeviceInfoResult raw{QStringLiteral("did-host"), DeviceType::desktop, QStringLiteral("Linux"),
                             QStringLiteral("box")};
        m_container = std::make_unique<Container>(std::vector<Container::Override>{
            overrideWith(persistenceProvider, service), overrideWith(deviceRawInfoProvider, raw)});
        c().read(settingsProvider).setDestination(m_inbox->path());
        c().read(settingsProvider).setQuickSave(false);
        const auto state = await(server().startServer(QStringLiteral("Host"), false, 0));
        QVERIFY(state);
        m_port = state->port;
    }

    void cleanup()
    {
        await(DatabaseHolder::get().run<void>([](SqlConnection &db) { db.execute("DELETE FROM message_entity_tb"); }));
        await(server().stopServer());
        m_container.reset();
        PersistenceService::resetForTests();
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
        QVERIFY(!QFile::exists(inbox("long.bin")));
        QCOMPARE(session()->status, SessionStatus::finishedWithErrors);
        QCOMPARE(session()->files.value("f1").status, FileStatus::failed);
        QCOMPARE(session()->files.value("f2").status, FileStatus::finished);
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
        QCOMPARE(c().read(progressProvider).getFinishedCount(id), 3);
        QCOMPARE(QDir(inbox()).entryList(QDir::Files, QDir::Name), (QStringList{"one.bin", "three.bin"}));
        QTest::qWait(100);
        QVERIFY(session());
        QCOMPARE(closed.size(), 0);

        auto next = offerWaiting(offer({{"g1", "next.bin", "n"}}));
        QCOMPARE(session()->files.keys(), QStringList{"g1"});
        server().declineFileRequest();
        QCOMPARE(await(next).status, 403);
    }

    // A cancel while an upload is under way is the sender giving up: the
    // session is cancelled, the file being received fails with it.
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
        };
        for (const auto &k : cases)
            QVERIFY2(post(url(ApiRoute::directMessage), k.body).status == k.status, k.name);
        QVERIFY(texts().state().isEmpty());
        QVERIFY(senderTimeline().isEmpty());
        QCOMPARE(rowCount(), 0);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    }

    // A text naming a known device as its sender must come from one of its addresses.
    void aTextFromAnotherAddressThanItsSendersIsRefused()
    {
        Device known;
        known.did = QStringLiteral("did-sender");
        known.ip = QStringLiteral("127.0.0.2");
        known.port = 9;
        known.version = QStringLiteral("2.0");
        known.fingerprint = QStringLiteral("FP-did-sender");
        known.alias = QStringLiteral("Sender");
        await(c().read(nearbyDevicesProvider).registerDevice(known));
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));

        QCOMPARE(post(url(ApiRoute::directMessage), compact(directText("m1", "forged"))).status, 403);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
        QVERIFY(texts().state().isEmpty());
        QVERIFY(!row("m1"));
        // From the device's own address it is taken.
        QCOMPARE(postFromOtherAddress(url(ApiRoute::directMessage), compact(directText("m2", "real"))).status, 200);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("real"));
        QVERIFY(row("m2"));
        // So it is from any of its addresses, once the device itself named
        // them (with its certificate: a record that proves nothing adds no
        // address to a known device).
        known.allIps = QStringList{"127.0.0.2", "127.0.0.1"};
        await(c().read(nearbyDevicesProvider).registerDevice(known));
        QCOMPARE(c().read(nearbyDevicesProvider).getByDid("did-sender")->allIps, QStringList{"127.0.0.2"});
        await(c().read(nearbyDevicesProvider)
                  .registerDevice(known, NearbyDevicesNotifier::Remember::yes, known.fingerprint));
        QCOMPARE(post(url(ApiRoute::directMessage), compact(directText("m3", "also real"))).status, 200);
        QCOMPARE(idsOf(texts().state()), (QStringList{"m3", "m2"}));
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

    // A record naming a known device D (its did and fingerprint are public)
    // moves or replaces D's record only when the claimant proves to be D: by
    // D's certificate on an HTTPS connection, by D's own server answering at
    // the new address over HTTPS, or, for D serving plain HTTP, once D's
    // known address no longer answers as D. D is known at 127.0.0.2 and
    // allowed to sync its clipboard; every claim comes from 127.0.0.1, where
    // the claimant then sends a clipboard content as D.
    void claimsOfAKnownDevice_data()
    {
        QTest::addColumn<bool>("serverHttps");  // this device's server
        QTest::addColumn<bool>("presentsD");    // the claimant presents D's certificate (else its own)
        QTest::addColumn<bool>("dHttps");       // D's server
        QTest::addColumn<QString>("dServesAt"); // "known", "claimed" (the claimant's address) or "nowhere"
        QTest::addColumn<QString>("claimedDid");
        QTest::addColumn<bool>("claimsHttps");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<QByteArray>("refusal");

        const QByteArray notProven = message("Not proven to be the known device");
        QTest::newRow("http: D answers where it is known") << false << false << true << "known"
                                                           << "did-d" << true << false << notProven;
        QTest::newRow("http: claims plain HTTP, D still answers") << false << false << true << "known"
                                                                  << "did-d" << false << false << notProven;
        QTest::newRow("http: D serves HTTP and still answers") << false << false << false << "known"
                                                               << "did-d" << false << false << notProven;
        QTest::newRow("http: D serves HTTP and is gone") << false << false << false << "nowhere"
                                                         << "did-d" << false << true << QByteArray();
        QTest::newRow("http: D's own server at the new address") << false << false << true << "claimed"
                                                                 << "did-d" << true << true << QByteArray();
        QTest::newRow("https: another certificate") << true << false << true << "known"
                                                    << "did-d" << true << false << notProven;
        QTest::newRow("https: another certificate, D gone") << true << false << true << "nowhere"
                                                            << "did-d" << true << false << notProven;
        QTest::newRow("https: D's certificate") << true << true << true << "known"
                                                << "did-d" << true << true << QByteArray();
        QTest::newRow("no did, D's fingerprint")
            << false << false << true << "nowhere"
            << "" << true << false << message("A record without a device id cannot replace a known device");
        QTest::newRow("https: no did, D's certificate")
            << true << true << true << "nowhere"
            << "" << true << false << message("A record without a device id cannot replace a known device");
        QTest::newRow("another did, D's fingerprint")
            << false << false << true << "nowhere"
            << "did-x" << true << false << message("The known device has another device id");
    }
    void claimsOfAKnownDevice()
    {
        QFETCH(bool, serverHttps);
        QFETCH(bool, presentsD);
        QFETCH(bool, dHttps);
        QFETCH(QString, dServesAt);
        QFETCH(QString, claimedDid);
        QFETCH(bool, claimsHttps);
        QFETCH(bool, moves);
        QFETCH(QByteArray, refusal);

        await(server().stopServer());
        const auto started = await(server().startServer(QStringLiteral("Host"), serverHttps, 0));
        QVERIFY(started);
        m_port = started->port;

        // D's own server answers info as D where it runs.
        static const StoredSecurityContext dIdentity = generateSecurityContext();
        static const StoredSecurityContext otherIdentity = generateSecurityContext();
        const QString fpD = dIdentity.certificateHash;
        InfoDto dInfo;
        dInfo.alias = QStringLiteral("D");
        dInfo.fingerprint = fpD;
        dInfo.did = QStringLiteral("did-d");
        HttpRouter router;
        router.get(apiRouteV2Path(ApiRoute::info), [dInfo](const HttpServerRequest &) {
            return QtFuture::makeReadyFuture(HttpServerResponse::json(200, toJson(dInfo)));
        });
        HttpServerConfig config;
        config.host = dServesAt == QLatin1String("claimed") ? QStringLiteral("127.0.0.1") : QStringLiteral("127.0.0.2");
        config.https = dHttps;
        config.privateKeyPem = dIdentity.privateKey.toUtf8();
        config.certificatePem = dIdentity.certificate.toUtf8();
        std::shared_ptr<HttpServer> dServer = await(HttpServer::start(config, router));
        const int dPort = dServer->port();
        if (dServesAt == QLatin1String("nowhere"))
            await(dServer->close());

        Device d;
        d.did = QStringLiteral("did-d");
        d.ip = QStringLiteral("127.0.0.2");
        d.version = QStringLiteral("2.0");
        d.port = dPort;
        d.https = dHttps;
        d.fingerprint = fpD;
        d.alias = QStringLiteral("D");
        d.allIps = QStringList{QStringLiteral("127.0.0.2")};
        auto &nearby = c().read(nearbyDevicesProvider);
        await(nearby.registerDevice(d));
        await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-d"), true));
        c().read(settingsProvider).setAutoSyncClipboard(true);

        QJsonObject claim{{"alias", "Evil"},
                          {"version", "2.0"},
                          {"deviceType", "desktop"},
                          {"fingerprint", fpD},
                          {"port", dPort},
                          {"protocol", claimsHttps ? "https" : "http"},
                          {"allIps", QJsonArray{"127.0.0.1", "10.6.6.6"}}};
        if (!claimedDid.isEmpty())
            claim.insert("did", claimedDid);
        const auto client = createLanHttpClient(std::chrono::seconds(5), presentsD ? dIdentity : otherIdentity);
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
        Reply reply = postAs(ApiRoute::register_, compact(claim));
        QCOMPARE(reply.status, moves ? 200 : 409);
        if (!moves)
            QCOMPARE(reply.body, refusal);
        Device asConnect = d;
        asConnect.did = claimedDid.isEmpty() ? std::nullopt : std::optional<QString>(claimedDid);
        asConnect.https = claimsHttps;
        asConnect.alias = QStringLiteral("Evil");
        asConnect.allIps = QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("10.6.6.6")};
        reply = postAs(ApiRoute::connect, toJsonText(ConnectDto{asConnect, ConnectionType::input}));
        QCOMPARE(reply.status, moves ? 200 : 409);

        const Device now = nearby.getByDid(QStringLiteral("did-d")).value();
        QCOMPARE(now.fingerprint, fpD);
        QCOMPARE(now.ip, moves ? QStringLiteral("127.0.0.1") : QStringLiteral("127.0.0.2"));
        // One record speaks of D (the list also holds other tests' peers).
        QCOMPARE(std::count_if(nearby.state().devices.cbegin(), nearby.state().devices.cend(),
                               [&](const KeyedDevice &e) {
                                   return e.device.fingerprint == fpD || e.device.did == QStringLiteral("did-d");
                               }),
                 1);
        if (!moves) {
            KVR_COMPARE(now, d);
        } else if (!presentsD) {
            // A record proven by a call-back brings no address but its own.
            QCOMPARE(now.allIps, QStringList{QStringLiteral("127.0.0.1")});
        }
        bool stored = false;
        for (const Device &s : c().read(persistenceProvider)->getDevices()) {
            if (s.fingerprint == fpD) {
                QVERIFY(!stored);
                stored = true;
                QCOMPARE(s.did, QStringLiteral("did-d"));
                QCOMPARE(s.ip, now.ip);
            }
        }
        QVERIFY(stored);

        // D's clipboard permission follows the record, not the claim.
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        QJsonObject content{{"id", "c1"},
                            {"messageType", 2},
                            {"data", QString::fromLatin1(QByteArray("from 127.0.0.1").toBase64())},
                            {"senderAlias", "D"},
                            {"senderDeviceId", "did-d"},
                            {"receiverAlias", "Host"},
                            {"receiverDeviceId", "did-host"},
                            {"status", 0},
                            {"timestamp", "2025-05-01T10:00:00.000"},
                            {"base64Encoded", true}};
        QCOMPARE(postAs(ApiRoute::syncClipboard, compact(content)).status, moves ? 200 : 201);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 moves ? QStringLiteral("from 127.0.0.1") : QStringLiteral("untouched"));
        c().read(settingsProvider).setAutoSyncClipboard(false);
        await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(QStringLiteral("did-d"), false));
        await(nearby.removeDevice(d));
        await(dServer->close());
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
