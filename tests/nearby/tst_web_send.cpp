// The browser download page over loopback: the real LAN server with web send
// on, a raw HTTP client playing the browser (from 127.0.0.1 or 127.0.0.2).
#include "core/i18n/locale_settings.h"
#include "core/identity/device_info.h"
#include "core/settings/persistence_service.h"
#include "nearby/clipboard/device_setting_notifier.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/server/server_notifier.h"
#include "support/await_future.h"
#include "support/browser_request.h"
#include "support/process_state.h"
#include "support/test_env.h"
#include "support/wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QtTest>

using namespace kvr;
using kvr::test::await;
using kvr::test::BrowserRequest;
using kvr::test::waitUntil;
using Reply = kvr::test::BrowserReply;

namespace {

QByteArray message(const QString &text)
{
    return QJsonDocument(QJsonObject{{"message", text}}).toJson(QJsonDocument::Compact);
}

// A browser's download on a connection of its own with a small window, read
// only when asked: while it is not, the server's answer stands still.
class RestingDownload {
public:
    RestingDownload(int port, const QByteArray &target)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int window = 65536;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        const QByteArray get = "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 ||
            ::send(m_fd, get.constData(), size_t(get.size()), MSG_NOSIGNAL) != get.size())
            m_ended = true;
    }
    ~RestingDownload() { close(); }

    // Reads until `bytes` of the body arrived (no more) or the connection ended.
    bool readBody(qint64 bytes)
    {
        waitUntil([&] {
            char buffer[65536];
            while (bodySize() < bytes) {
                const qint64 room = m_headEnd < 0 ? 1 : bytes - bodySize();
                const ssize_t n =
                    m_ended ? 0 : ::recv(m_fd, buffer, size_t(std::min<qint64>(room, sizeof buffer)), MSG_DONTWAIT);
                if (n > 0) {
                    m_received.append(buffer, n);
                    if (m_headEnd < 0 && m_received.endsWith("\r\n\r\n"))
                        m_headEnd = m_received.size();
                    continue;
                }
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    m_ended = true;
                break;
            }
            return m_ended || bodySize() >= bytes;
        });
        return bodySize() >= bytes;
    }
    QByteArray body() const { return m_headEnd < 0 ? QByteArray() : m_received.mid(m_headEnd); }
    bool ended() const { return m_ended; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    qint64 bodySize() const { return m_headEnd < 0 ? 0 : m_received.size() - m_headEnd; }

    int m_fd = -1;
    bool m_ended = false;
    QByteArray m_received;
    qsizetype m_headEnd = -1; // where the body begins, once the header is read
};

} // namespace

class TestWebSend : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> m_home;
    std::unique_ptr<Container> m_container;
    QTemporaryDir m_files;
    int m_port = 0;

    ServerNotifier &server() { return m_container->read(serverProvider); }
    const WebSendState &webSend() { return *server().state()->webSendState; }
    Reply get(const QByteArray &target, const QString &from = QStringLiteral("127.0.0.1"))
    {
        return BrowserRequest(m_port, "GET", target, from).reply();
    }

    // Asks for the files and waits until the server lists the request.
    std::unique_ptr<BrowserRequest> ask(const QString &from, const QByteArray &query = {}, int sessionsAfter = -1)
    {
        const qsizetype before = webSend().sessions.size();
        auto request = std::make_unique<BrowserRequest>(m_port, "POST", "/api/corvane/v2/prepare-download" + query,
                                                        from, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/120.0");
        if (sessionsAfter < 0)
            sessionsAfter = int(before + 1);
        waitUntil([&] { return webSend().sessions.size() == sessionsAfter; });
        return request;
    }

    QString writeFile(const QString &name, const QByteArray &content)
    {
        QFile f(m_files.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return f.fileName();
    }

    // A disk file named as if taken from a folder, then an outbox text.
    QList<CrossFile> share()
    {
        QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char(i * 7 + i / 251);
        const QString path = writeFile(QStringLiteral("disk.bin"), big);
        CrossFile disk{{},           QStringLiteral("相册/春天 (1).bin"), FileType::other, big.size(), {}, path, {},
                       1700000000000};
        const QByteArray text = QStringLiteral("你好 web").toUtf8();
        CrossFile note{{}, QStringLiteral("note.txt"),     FileType::text, text.size(),
                       {}, writeFile("note.txt", "stale"), text,           {}};
        return {disk, note};
    }

    // Shares the files and accepts 127.0.0.1; answers the session id.
    QByteArray acceptedSession(const QList<CrossFile> &files)
    {
        await(server().initializeWebSend(files));
        auto request = ask(QStringLiteral("127.0.0.1"));
        const QString sid = webSend().sessions.keys().first();
        server().acceptWebSendRequest(sid);
        request->reply();
        return sid.toUtf8();
    }

private slots:
    void initTestCase() { m_home = std::make_unique<test::IsolatedHome>(); }

    void init()
    {
        PersistenceService::resetForTests();
        auto service = PersistenceService::initialize();
        DeviceInfoResult raw{QStringLiteral("did-host"), DeviceType::desktop, QStringLiteral("Linux"),
                             QStringLiteral("box")};
        m_container = std::make_unique<Container>(std::vector<Container::Override>{
            overrideWith(persistenceProvider, service), overrideWith(deviceRawInfoProvider, raw)});
        const auto state = await(server().startServer(QStringLiteral("Host"), false, 0));
        QVERIFY(state);
        m_port = state->port;
    }

    void cleanup()
    {
        LocaleSettings::instance().setLocale(kBaseLocale);
        await(server().stopServer());
        m_container.reset();
        PersistenceService::resetForTests();
    }

    // Every answer that needs no waiting browser, with web send off and on.
    void answers_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body"); // exact, or a part of the page after "~"

        const QByteArray html = "text/html; charset=utf-8";
        const QByteArray json = "application/json";
        const QByteArray off = message("Web send not initialized.");
        const QByteArray download = "/api/corvane/v2/download";
        QTest::newRow("off: page") << false << QByteArray("GET") << QByteArray("/") << 403 << html
                                   << QByteArray("~<h1>403</h1>");
        QTest::newRow("off: script") << false << QByteArray("GET") << QByteArray("/main.js") << 403 << html
                                     << QByteArray("~<h1>403</h1>");
        QTest::newRow("off: texts") << false << QByteArray("GET") << QByteArray("/i18n.json") << 403 << json << off;
        QTest::newRow("off: ask") << false << QByteArray("POST") << QByteArray("/api/corvane/v2/prepare-download")
                                  << 403 << json << off;
        QTest::newRow("off: download without session")
            << false << QByteArray("GET") << download << 400 << json << message("Missing sessionId.");
        QTest::newRow("off: download") << false << QByteArray("GET") << download + "?sessionId=x&fileId=y" << 403
                                       << json << message("Invalid sessionId.");
        QTest::newRow("on: page") << true << QByteArray("GET") << QByteArray("/") << 200 << html
                                  << QByteArray("~<script src=\"/main.js\">");
        QTest::newRow("on: script") << true << QByteArray("GET") << QByteArray("/main.js") << 200
                                    << QByteArray("text/javascript; charset=utf-8") << QByteArray("~/i18n.json");
        QTest::newRow("on: download without session")
            << true << QByteArray("GET") << download + "?fileId=y" << 400 << json << message("Missing sessionId.");
        QTest::newRow("on: unknown session")
            << true << QByteArray("GET") << download + "?sessionId=x" << 403 << json << message("Invalid sessionId.");
        QTest::newRow("on: other path") << true << QByteArray("GET") << QByteArray("/index.html") << 404 << QByteArray()
                                        << QByteArray("Route not found");
        QTest::newRow("on: download by POST")
            << true << QByteArray("POST") << download << 404 << QByteArray() << QByteArray("Route not found");
    }
    void answers()
    {
        QFETCH(bool, on);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        if (on)
            await(server().initializeWebSend({}));
        const Reply r = BrowserRequest(m_port, method, target).reply();
        QCOMPARE(r.status, status);
        if (!contentType.isEmpty())
            QCOMPARE(r.headers.value("content-type"), contentType);
        if (body.startsWith('~'))
            QVERIFY2(r.body.contains(body.mid(1)), r.body.constData());
        else
            QCOMPARE(r.body, body);
        QCOMPARE(server().state()->webSendState.has_value(), on); // refusals change nothing
        if (on)
            QVERIFY(webSend().sessions.isEmpty());
    }

    void texts_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zh")
            << kBaseLocale
            << R"({"waiting":"等待响应中...","rejected":"已拒绝","files":"文件","fileName":"文件名","size":"大小"})";
        QTest::newRow("zh-TW")
            << AppLocale::zhTw
            << R"({"waiting":"正在等候回應…","rejected":"遭到拒絕","files":"檔案","fileName":"檔案名稱","size":"大小"})";
        QTest::newRow("zh-HK")
            << AppLocale::zhHk
            << R"({"waiting":"等緊回應……","rejected":"已遭對方拒絕","files":"檔案","fileName":"檔案名稱","size":"大細"})";
    }
    void texts()
    {
        QFETCH(AppLocale, locale);
        QFETCH(QString, expected);
        LocaleSettings::instance().setLocale(locale);
        await(server().initializeWebSend({}));
        const Reply r = get("/i18n.json");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(QString::fromUtf8(r.body), expected); // keys in this order
    }

    // Accepting answers every waiting request of that browser with the offer;
    // the accepted browser then downloads; another address is asked anew.
    void acceptAndDownload()
    {
        QVERIFY(!m_container->read(deviceFullInfoProvider).state().download.value);
        const QList<CrossFile> files = share();
        await(server().initializeWebSend(files));
        QVERIFY(m_container->read(deviceFullInfoProvider).state().download.value);
        const QStringList ids = webSend().files.keys();
        QCOMPARE(ids.size(), 2);

        auto first = ask(QStringLiteral("127.0.0.1"));
        auto reload = ask(QStringLiteral("127.0.0.1"), {}, 1); // waits in the first one's place: still one request
        auto other = ask(QStringLiteral("127.0.0.2"));
        QCOMPARE(webSend().sessions.size(), 2);
        const WebSendSession waiting = webSend().sessions.values().first();
        QCOMPARE(waiting.ip, QStringLiteral("127.0.0.1"));
        QCOMPARE(waiting.deviceInfo, QStringLiteral("Chrome (Windows)"));
        QVERIFY(waiting.waiting());
        const QByteArray sid = waiting.sessionId.toUtf8();

        // Not accepted yet: no download.
        QCOMPARE(get("/api/corvane/v2/download?sessionId=" + sid + "&fileId=" + ids[0].toUtf8()).status, 403);
        server().acceptWebSendRequest(waiting.sessionId);
        const Reply replaced = first->reply();
        QCOMPARE(replaced.status, 409);
        QCOMPARE(replaced.body, message("Replaced by a newer request"));
        const Reply offer = reload->reply();
        QCOMPARE(offer.status, 200);
        QVERIFY(!other->finished());
        QVERIFY(!webSend().sessions.value(waiting.sessionId).waiting());

        // The offer: this device, the session and the files in the shared order.
        QVERIFY(offer.body.indexOf(ids[0].toUtf8()) < offer.body.indexOf(ids[1].toUtf8()));
        const QJsonObject o = offer.json();
        QCOMPARE(o.value("sessionId").toString(), waiting.sessionId);
        const QJsonObject info = o.value("info").toObject();
        QCOMPARE(info.value("alias").toString(), QStringLiteral("Host"));
        QCOMPARE(info.value("version").toString(), QStringLiteral("2.0"));
        QCOMPARE(info.value("download").toBool(), true);
        QCOMPARE(info.value("did").toString(), QStringLiteral("did-host"));
        QVERIFY(info.value("allIps").isNull());
        QVERIFY(!info.value("fingerprint").toString().isEmpty());
        const QJsonObject disk = o.value("files").toObject().value(ids[0]).toObject();
        QCOMPARE(disk.value("fileName").toString(), QStringLiteral("相册/春天 (1).bin"));
        QCOMPARE(disk.value("size").toInteger(), files[0].size);
        QCOMPARE(disk.value("fileType").toString(), QStringLiteral("application/octet-stream"));
        QVERIFY(!disk.contains("preview")); // the share does not begin with a text

        // Asking again with the accepted id answers at once with the same id.
        const Reply again = BrowserRequest(m_port, "POST", "/api/corvane/v2/prepare-download?sessionId=" + sid).reply();
        QCOMPARE(again.status, 200);
        QCOMPARE(again.json().value("sessionId").toString(), waiting.sessionId);

        // Downloads, any number of times; texts from memory.
        const QByteArray base = "/api/corvane/v2/download?sessionId=" + sid;
        QFile diskFile(*files[0].path);
        QVERIFY(diskFile.open(QIODevice::ReadOnly));
        const QByteArray diskBytes = diskFile.readAll();
        for (int i = 0; i < 2; ++i) {
            const Reply d = get(base + "&fileId=" + ids[0].toUtf8());
            QCOMPARE(d.status, 200);
            QCOMPARE(d.headers.value("content-type"), QByteArray("application/octet-stream"));
            QCOMPARE(d.headers.value("content-length"), QByteArray::number(files[0].size));
            QCOMPARE(d.headers.value("content-disposition"),
                     QByteArray("attachment; filename=\"%E7%9B%B8%E5%86%8C-%E6%98%A5%E5%A4%A9%20(1).bin\"; "
                                "filename*=UTF-8''%E7%9B%B8%E5%86%8C-%E6%98%A5%E5%A4%A9%20%281%29.bin"));
            QVERIFY(d.body == diskBytes);
        }
        const Reply text = get(base + "&fileId=" + ids[1].toUtf8());
        QCOMPARE(text.status, 200);
        QCOMPARE(text.body, QStringLiteral("你好 web").toUtf8());
        QCOMPARE(text.headers.value("content-length"), QByteArray::number(text.body.size()));

        // The download's own refusals, in the order they are checked.
        QCOMPARE(get(base).body, message("Missing fileId."));
        QCOMPARE(get(base + "&fileId=nope").body, message("Invalid fileId."));
        const Reply elsewhere = get(base + "&fileId=" + ids[0].toUtf8(), QStringLiteral("127.0.0.2"));
        QCOMPARE(elsewhere.status, 403);
        QCOMPARE(elsewhere.body, message("Invalid sessionId."));

        // The accepted id from another address is a new request.
        server().declineWebSendRequest(webSend().sessions.keys().at(1));
        QCOMPARE(other->reply().status, 403);
        auto stolen = ask(QStringLiteral("127.0.0.2"), "?sessionId=" + sid);
        QCOMPARE(webSend().sessions.size(), 2);
        QVERIFY(webSend().sessions.values().last().waiting());

        // Restarting the server ends web send: the waiting browser loses its
        // connection, the page is refused.
        await(server().restartServer(QStringLiteral("Host"), false, m_port));
        QVERIFY(!server().state()->webSendState);
        QVERIFY(!m_container->read(deviceFullInfoProvider).state().download.value);
        QVERIFY(stolen->reply().status != 200);
        QCOMPARE(get("/").status, 403);
    }

    // Browsers waiting for the user's answer: one request per address (a
    // newer one waits in the place of the one before), a few addresses in
    // all, and each ends with its connection, taking its entry off the page.
    void waitingBrowsersEndWithTheirConnections()
    {
        await(server().initializeWebSend({}));
        const int bound = int(SendController::kMaxWaitingBrowsers);
        std::vector<std::unique_ptr<BrowserRequest>> browsers;
        for (int i = 0; i < bound; ++i)
            browsers.push_back(ask(QStringLiteral("127.0.0.%1").arg(10 + i)));
        QCOMPARE(webSend().sessions.size(), bound);

        const Reply over = BrowserRequest(m_port, "POST", "/api/corvane/v2/prepare-download", "127.0.0.200").reply();
        QCOMPARE(over.status, 503);
        QCOMPARE(over.body, message("Too many requests waiting"));
        QCOMPARE(webSend().sessions.size(), bound);

        auto again = ask(QStringLiteral("127.0.0.10"), {}, bound);
        const Reply replaced = browsers.front()->reply();
        QCOMPARE(replaced.status, 409);
        QCOMPARE(replaced.body, message("Replaced by a newer request"));
        browsers.front() = std::move(again);
        QCOMPARE(webSend().sessions.size(), bound);

        // They hang up.
        browsers.clear();
        waitUntil([&] { return webSend().sessions.isEmpty(); });
        QVERIFY(webSend().sessions.isEmpty());
        waitUntil([&] { return test::serverSocketsIn(quint16(m_port), test::TcpState::closeWait) == 0; });
        QCOMPARE(test::serverSocketsIn(quint16(m_port), test::TcpState::closeWait), 0);

        // A browser asking now is asked, and can be accepted.
        auto next = ask(QStringLiteral("127.0.0.200"));
        server().acceptWebSendRequest(webSend().sessions.keys().first());
        QCOMPARE(next->reply().status, 200);
    }

    // While strangers fill every waiting place, a browser at an address the
    // user accepted before, or at the address of a device this one keeps, is
    // still asked; another stranger is refused.
    void aKnownBrowserIsAskedWhileStrangersWait_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("asked");
        QTest::newRow("accepted before") << "accepted" << true;
        QTest::newRow("a device allowed to sync the clipboard") << "kept" << true;
        QTest::newRow("a stranger") << "stranger" << false;
    }
    void aKnownBrowserIsAskedWhileStrangersWait()
    {
        QFETCH(QString, kind);
        QFETCH(bool, asked);
        await(server().initializeWebSend({}));
        const QString from = QStringLiteral("127.0.0.200");
        if (kind == QLatin1String("accepted")) {
            auto first = ask(from);
            server().acceptWebSendRequest(webSend().sessions.keys().first());
            QCOMPARE(first->reply().status, 200);
        }
        if (kind == QLatin1String("kept")) {
            Device phone;
            phone.did = QStringLiteral("did-phone");
            phone.ip = from;
            phone.port = 9;
            phone.fingerprint = QStringLiteral("FP-phone");
            await(m_container->read(nearbyDevicesProvider)
                      .registerDevice(phone, NearbyDevicesNotifier::Source::announcement));
            await(m_container->read(deviceSettingProvider).enableDeviceSyncClipboard(phone.did, true));
        }
        std::vector<std::unique_ptr<BrowserRequest>> strangers;
        for (int i = 0; i < int(SendController::kMaxWaitingBrowsers); ++i)
            strangers.push_back(ask(QStringLiteral("127.0.0.%1").arg(10 + i)));
        const qsizetype before = webSend().sessions.size();

        BrowserRequest request(m_port, "POST", "/api/corvane/v2/prepare-download", from);
        if (!asked) {
            const Reply refused = request.reply();
            QCOMPARE(refused.status, 503);
            QCOMPARE(webSend().sessions.size(), before);
            return;
        }
        QVERIFY(waitUntil([&] { return webSend().sessions.size() == before + 1 || request.finished(); }));
        QVERIFY2(!request.finished(), "refused");
        const QString id = webSend().sessions.keys().last();
        QCOMPARE(webSend().sessions.value(id).ip, from);
        server().acceptWebSendRequest(id);
        QCOMPARE(request.reply().status, 200);
    }

    // A browser nobody answers is told so after a while, and its request
    // leaves the page.
    void anUnansweredBrowserIsToldSo()
    {
        const auto saved = SendController::waitTimeout;
        SendController::waitTimeout = std::chrono::milliseconds(500);
        auto restore = qScopeGuard([saved] { SendController::waitTimeout = saved; });
        await(server().initializeWebSend({}));
        auto request = ask(QStringLiteral("127.0.0.1"));
        const Reply reply = request->reply();
        QCOMPARE(reply.status, 408);
        QCOMPARE(reply.body, message("No answer in time."));
        QVERIFY(webSend().sessions.isEmpty());
    }

    // Declining refuses the browser and removes its request; answering twice
    // changes nothing.
    void decline()
    {
        await(server().initializeWebSend({}));
        auto request = ask(QStringLiteral("127.0.0.1"));
        const QString id = webSend().sessions.keys().first();
        server().declineWebSendRequest(id);
        const Reply r = request->reply();
        QCOMPARE(r.status, 403);
        QCOMPARE(r.body, message("File transfer rejected."));
        QVERIFY(webSend().sessions.isEmpty());
        server().acceptWebSendRequest(id);
        QVERIFY(webSend().sessions.isEmpty());

        // The same browser asking again is asked anew and can be accepted.
        auto next = ask(QStringLiteral("127.0.0.1"), "?sessionId=" + id.toUtf8());
        const QString nextId = webSend().sessions.keys().first();
        QVERIFY(nextId != id);
        server().acceptWebSendRequest(nextId);
        const Reply offer = next->reply();
        QCOMPARE(offer.status, 200);
        QCOMPARE(offer.json().value("files").toObject(), QJsonObject()); // an empty share
        server().declineWebSendRequest(nextId);                          // already accepted
        QCOMPARE(webSend().sessions.size(), 1);
    }

    // A share that begins with an outbox text offers it as the preview; a
    // shared file that has gone from the disk is not served as empty.
    void previewAndMissingFile()
    {
        const QByteArray text = QStringLiteral("第一行\n第二行").toUtf8();
        CrossFile note{{}, QStringLiteral("a.txt"), FileType::text, text.size(), {}, {}, text, {}};
        const QString path = writeFile(QStringLiteral("gone.bin"), "12345");
        CrossFile gone{{}, QStringLiteral("gone.bin"), FileType::other, 5, {}, path, {}, {}};
        await(server().initializeWebSend({note, gone}));
        QCOMPARE(webSend().files.values().first().file.preview, QString::fromUtf8(text));

        auto request = ask(QStringLiteral("127.0.0.1"));
        server().acceptWebSendRequest(webSend().sessions.keys().first());
        const Reply offer = request->reply();
        const QString noteId = webSend().files.keys().first();
        QCOMPARE(offer.json().value("files").toObject().value(noteId).toObject().value("preview").toString(),
                 QString::fromUtf8(text));

        QFile::remove(path);
        const QByteArray sid = webSend().sessions.keys().first().toUtf8();
        const Reply r =
            get("/api/corvane/v2/download?sessionId=" + sid + "&fileId=" + webSend().files.keys().last().toUtf8());
        QCOMPARE(r.status, 404);
    }

    // An accepted browser that stops reading for a while (a save dialog
    // left open, a paused download) keeps its download: the server waits
    // minutes for it, not the seconds it gives a peer that reads nothing. A
    // download that breaks off says so on its entry until the file is
    // downloaded whole.
    void aRestingBrowserKeepsItsDownload()
    {
        QByteArray content(24 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(i * 11 + i / 4099);
        const QString path = writeFile(QStringLiteral("big.bin"), content);
        const QByteArray sid =
            acceptedSession({{{}, QStringLiteral("big.bin"), FileType::other, content.size(), {}, path, {}, {}}});
        const QString fileId = webSend().files.keys().first();
        const QByteArray target = "/api/corvane/v2/download?sessionId=" + sid + "&fileId=" + fileId.toUtf8();

        RestingDownload resting(m_port, target);
        QVERIFY(resting.readBody(4 * 1024 * 1024));
        QTest::qWait(15000); // the browser rests
        QVERIFY(resting.readBody(content.size()));
        QVERIFY(resting.body() == content);
        QVERIFY(webSend().sessions.value(QString::fromUtf8(sid)).brokenFileIds.isEmpty());

        // One that goes away in the middle breaks off.
        RestingDownload cut(m_port, target);
        QVERIFY(cut.readBody(1024 * 1024));
        cut.close();
        QVERIFY(waitUntil(
            [&] { return webSend().sessions.value(QString::fromUtf8(sid)).brokenFileIds == QStringList{fileId}; }));
        RestingDownload again(m_port, target);
        QVERIFY(again.readBody(content.size()));
        QVERIFY(waitUntil([&] { return webSend().sessions.value(QString::fromUtf8(sid)).brokenFileIds.isEmpty(); }));
    }

    // An empty file answers at once with no body, and the connection stays
    // usable for the next request.
    void emptyFileKeepsTheConnection()
    {
        const QString path = writeFile(QStringLiteral("empty.bin"), {});
        const QByteArray sid =
            acceptedSession({{{}, QStringLiteral("empty.bin"), FileType::other, 0, {}, path, {}, {}}});
        const QByteArray get = "GET /api/corvane/v2/download?sessionId=" + sid +
            "&fileId=" + webSend().files.keys().first().toUtf8() + " HTTP/1.1\r\nHost: x\r\n\r\n";
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
        QByteArray raw;
        for (int round = 0; round < 2; ++round) {
            socket.write(get);
            raw.clear();
            waitUntil([&] {
                raw += socket.readAll();
                return raw.endsWith("\r\n\r\n");
            });
            QVERIFY2(raw.startsWith("HTTP/1.1 200"), raw.constData());
            QVERIFY(raw.toLower().contains("\r\ncontent-length: 0\r\n"));
        }
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    }

    // A shared file that shrinks while it is sent: the download stops short
    // of the announced length with the file's own bytes (a read that races
    // the truncation must not pass on zeros), and the connection closes
    // rather than waiting for bytes that will never come. A few rounds, as
    // the race is not hit every time.
    void fileShrinksWhileServed()
    {
        QByteArray content(48 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(i * 13 + i / 4093 + 1);
        const QString path = m_files.filePath(QStringLiteral("shrinks.bin"));
        const QByteArray sid =
            acceptedSession({{{}, QStringLiteral("shrinks.bin"), FileType::other, content.size(), {}, path, {}, {}}});
        for (int round = 0; round < 4; ++round) {
            writeFile(QStringLiteral("shrinks.bin"), content);
            // A small read buffer leaves the answer in the sockets, so the
            // server is still reading the file when it shrinks.
            QTcpSocket socket;
            socket.setReadBufferSize(64 * 1024);
            socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
            socket.write("GET /api/corvane/v2/download?sessionId=" + sid +
                         "&fileId=" + webSend().files.keys().first().toUtf8() + " HTTP/1.1\r\nHost: x\r\n\r\n");
            waitUntil([&] { return socket.bytesAvailable() > 0; });
            QVERIFY(socket.bytesAvailable() > 0);
            QVERIFY(QFile::resize(path, 1024 * 1024));

            QByteArray raw;
            waitUntil([&] {
                raw += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            });
            raw += socket.readAll();
            QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
            const qsizetype split = raw.indexOf("\r\n\r\n");
            QVERIFY(raw.startsWith("HTTP/1.1 200"));
            QVERIFY(raw.left(split).toLower().contains("content-length: " + QByteArray::number(content.size())));
            const QByteArray body = raw.mid(split + 4);
            QVERIFY(body.size() < content.size());
            QVERIFY2(body == content.left(body.size()), qPrintable(QStringLiteral("round %1").arg(round)));
        }
    }
};

QTEST_MAIN(TestWebSend)
#include "tst_web_send.moc"
