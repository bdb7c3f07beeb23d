#include "cloud/api/cloud_api_client.h"
#include "cloud/transfer/im_transfer_worker.h"
#include "core/i18n/error_text.h"
#include "core/i18n/locale_settings.h"
#include "drive/webdav/dav_connection.h"
#include "drive/webdav/webdav_client.h"
#include "drive/webdav/webdav_error.h"
#include "nearby/http/detail/network_error.h"
#include "nearby/http/http_router.h"
#include "nearby/http/http_server.h"
#include "nearby/http/lan_http_client.h"
#include "nearby/send/human_error_message.h"
#include "nearby/transfer/file_saver.h"
#include "support/await_future.h"
#include "support/test_env.h"
#include "support/wait.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <csignal>
#include <system_error>
#include <sys/resource.h>
#include <sys/socket.h>

using namespace kvr;
using kvr::test::await;

namespace {

// A server on loopback that plays a broken counterpart: once a request's
// header is in, it answers with canned bytes (the same to every request, or
// by the request's method) and closes, resets the connection, or keeps
// silent; or it answers as soon as one connects.
class RawServer : public QObject {
public:
    enum class Act { answer, reset, silence, greet };

    explicit RawServer(QHash<QByteArray, QByteArray> byMethod) : RawServer(Act::answer)
    {
        m_byMethod = std::move(byMethod);
    }
    RawServer(Act act, QByteArray answer = {}) : m_act(act), m_answer(std::move(answer))
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                if (m_act == Act::greet) {
                    socket->write(m_answer);
                    socket->disconnectFromHost();
                    continue;
                }
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    QByteArray &in = m_head[socket];
                    in += socket->readAll();
                    const qsizetype end = in.indexOf("\r\n\r\n");
                    if (end < 0 || m_acted.contains(socket))
                        return;
                    // An answer waits for the whole body; a reset comes once the header is in.
                    static const QRegularExpression length(QStringLiteral("content-length: *(\\d+)"),
                                                           QRegularExpression::CaseInsensitiveOption);
                    const auto match = length.match(QString::fromLatin1(in.left(end)));
                    if (m_act == Act::answer && match.hasMatch() &&
                        in.size() < end + 4 + match.captured(1).toLongLong())
                        return;
                    m_acted.insert(socket);
                    if (m_act == Act::answer) {
                        socket->write(m_byMethod.isEmpty() ? m_answer : m_byMethod.value(in.left(in.indexOf(' '))));
                        socket->disconnectFromHost();
                    } else if (m_act == Act::reset) {
                        const linger reset{1, 0};
                        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                        socket->close();
                    }
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString &path = QStringLiteral("/")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
    }

    // A whole answer with a status, a JSON type and a body.
    static QByteArray status(int code, const QByteArray &reason, const QByteArray &body = {})
    {
        return "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason +
            "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
    }

private:
    Act m_act;
    QByteArray m_answer;
    QHash<QByteArray, QByteArray> m_byMethod;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_head;
    QSet<QTcpSocket *> m_acted;
};

// A loopback port where nothing listens.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// What a row's layer showed for its failure, and the error's own words.
struct Shown {
    QString text;
    QString detail;
    ErrorKind kind = ErrorKind::other;
    QString subject;
};

} // namespace

Q_DECLARE_METATYPE(std::function<Shown()>)
Q_DECLARE_METATYPE(kvr::ErrorKind)

namespace {

Shown shownOf(const std::exception &e)
{
    const auto *own = dynamic_cast<const Error *>(&e);
    return {errorText(e), QString::fromUtf8(e.what()), errorKindOf(e), own ? own->subject() : QString()};
}

template <class T>
Shown failureOf(QFuture<T> future)
{
    try {
        await(future);
    } catch (const std::exception &e) {
        return shownOf(e);
    }
    return {};
}

Shown failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::exception &e) {
        return shownOf(e);
    }
    return {};
}

LanHttpClient lanClient(int timeoutMs = 2000)
{
    LanHttpClientOptions o;
    o.timeout = std::chrono::milliseconds(timeoutMs);
    return LanHttpClient(o);
}

QFuture<HttpResponse> lanGet(const QString &url, int timeoutMs = 2000) { return lanClient(timeoutMs).get(url); }

// The object store's worker on one task: the text its row shows.
Shown objectStore(const QString &url, bool upload, const QString &localPath)
{
    ImTransferWorker worker;
    QSignalSpy finished(&worker, &ImTransferWorker::finished);
    worker.handleFile({QStringLiteral("f-1"), upload, url, localPath, upload ? QFileInfo(localPath).size() : 100});
    if (!kvr::test::waitUntil([&] { return !finished.isEmpty(); }))
        return {};
    return {finished.first().at(1).toString(), {}, ErrorKind::other, {}};
}

Shown davRead(const QString &url)
{
    DavConnection dav(QUrl(url), QStringLiteral("user"), QStringLiteral("secret"), std::nullopt);
    dav.setStallTimeout(std::chrono::milliseconds(300));
    return failureOf(dav.readDir(QStringLiteral("/")));
}

Shown davDownload(const QString &url)
{
    DavConnection dav(QUrl(url), QStringLiteral("user"), QStringLiteral("secret"), std::nullopt);
    return failureOf(dav.download(
        QStringLiteral("/a.bin"), [](const QByteArray &) { return true; }, {}, std::make_shared<DavCancelToken>()));
}

// An upload to the cloud (its form is sent as it is, unencrypted) of `file`.
Shown cloudCall(const QString &base, const QString &file, int inactivityMs = 10000)
{
    CloudApiConfig config = buildCloudApiConfig();
    config.baseUrl = QUrl(base);
    config.inactivityTimeout = std::chrono::milliseconds(inactivityMs);
    CloudApiClient client(config, [] { return std::optional<Token>(); });
    CloudRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/app-api/infra/file/upload");
    request.uploadPath = file;
    return failureOf(client.send(request));
}

// Whether this process runs where nothing leads out of the host: no default
// route (the tests' private network namespace). Only there may a test aim at
// an address outside loopback.
bool noRouteOut()
{
    QFile routes(QStringLiteral("/proc/net/route"));
    if (!routes.open(QIODevice::ReadOnly))
        return false;
    routes.readLine(); // the header
    while (!routes.atEnd()) {
        // Only a default route leads out: the links other tests of the suite
        // add beside this one reach their own small subnets.
        const QList<QByteArray> fields = routes.readLine().simplified().split(' ');
        if (fields.size() > 1 && fields.at(0) != "lo" && fields.at(0) != "kvrvoid0" && fields.at(1) == "00000000")
            return false;
    }
    return true;
}

// An address on a link of this namespace where no machine answers: a veth
// pair whose far end holds no address, so nobody answers the neighbour
// question for 10.77.0.2 and the connection finds no host.
QString silentAddress()
{
    static const bool made = std::system("ip link show kvrvoid0 >/dev/null 2>&1 || "
                                         "{ ip link add kvrvoid0 type veth peer name kvrvoid1 && "
                                         "ip addr add 10.77.0.1/24 dev kvrvoid0 && ip link set kvrvoid0 up && "
                                         "ip link set kvrvoid1 up; }") == 0;
    return made ? QStringLiteral("10.77.0.2") : QString();
}

bool hasChinese(const QString &text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

} // namespace

// Every layer's failures, as a person reads them: a Chinese sentence chosen
// by the failure's kind, never a library's words, a peer's English refusal or
// a path of the build.
class TestErrorTexts : public QObject {
    Q_OBJECT

    std::optional<test::IsolatedHome> m_home;
    QTemporaryDir m_dir;

    QString smallFile()
    {
        QFile f(m_dir.filePath(QStringLiteral("small.bin")));
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(64 * 1024, 'x'));
        return f.fileName();
    }

private slots:
    void initTestCase() { m_home.emplace(); }

    void everyLayer_data()
    {
        QTest::addColumn<std::function<Shown()>>("fail");
        QTest::addColumn<ErrorKind>("expected");

        // The LAN client, as a sender meets its peer.
        QTest::newRow("LAN client: refused") << std::function<Shown()>([] {
            return failureOf(lanGet(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())));
        }) << ErrorKind::refused;
        QTest::newRow("LAN client: reset") << std::function<Shown()>([] {
            RawServer s(RawServer::Act::reset);
            return failureOf(lanGet(s.url()));
        }) << ErrorKind::reset;
        QTest::newRow("LAN client: no answer to the handshake") << std::function<Shown()>([] {
            RawServer s(RawServer::Act::silence);
            return failureOf(lanGet(QStringLiteral("https://127.0.0.1:%1/").arg(s.port()), 300));
        }) << ErrorKind::timedOut;
        QTest::newRow("LAN client: not TLS") << std::function<Shown()>([] {
            RawServer s(RawServer::Act::greet, RawServer::status(400, "Bad Request"));
            return failureOf(lanGet(QStringLiteral("https://127.0.0.1:%1/").arg(s.port())));
        }) << ErrorKind::tls;
        QTest::newRow("LAN client: refusal in the peer's words") << std::function<Shown()>([] {
            RawServer s(RawServer::Act::answer, RawServer::status(403, "Forbidden", "{\"message\":\"Invalid token\"}"));
            return failureOf(lanGet(s.url()));
        }) << ErrorKind::rejected;
        QTest::newRow("LAN client: peer's fault") << std::function<Shown()>([] {
            RawServer s(RawServer::Act::answer,
                        RawServer::status(500, "Internal Server Error", "{\"message\":\"Could not save file\"}"));
            return failureOf(lanGet(s.url()));
        }) << ErrorKind::peerFailed;
        QTest::newRow("LAN client: unreadable reply") << std::function<Shown()>([] {
            RawServer s(RawServer::Act::answer, RawServer::status(200, "OK", "{not json"));
            return failureOf(lanGet(s.url()));
        }) << ErrorKind::badReply;
        QTest::newRow("LAN client: a file to send is gone") << std::function<Shown()>([] {
            RawServer s(RawServer::Act::silence);
            HttpRequest r;
            r.method = "POST";
            r.url = s.url();
            r.bodyFile = QStringLiteral("/nonexistent/qinghedu/photo.jpg");
            return failureOf(lanClient().send(r));
        }) << ErrorKind::fileUnreadable;

        // The LAN server, as a receiver meets a body that breaks off: the
        // system's own errors of the connection it reads.
        QTest::newRow("LAN server: a body that stops")
            << std::function<Shown()>([] { return shownOf(detail::receivedBodyError(boost::beast::error::timeout)); })
            << ErrorKind::noProgress;
        QTest::newRow("LAN server: a body that ends early")
            << std::function<Shown()>([] { return shownOf(detail::receivedBodyError(boost::asio::error::eof)); })
            << ErrorKind::closedEarly;
        QTest::newRow("LAN server: a reset") << std::function<Shown()>([] {
            return shownOf(detail::receivedBodyError(boost::asio::error::connection_reset));
        }) << ErrorKind::reset;
        QTest::newRow("LAN server: port taken") << std::function<Shown()>([] {
            QTcpServer taken;
            taken.listen(QHostAddress(QStringLiteral("127.0.0.1")));
            HttpServerConfig config;
            config.host = QStringLiteral("127.0.0.1");
            config.port = taken.serverPort();
            return failureOf(HttpServer::start(config, HttpRouter()));
        }) << ErrorKind::portInUse;

        // The cloud API client.
        QTest::newRow("cloud: refused") << std::function<Shown()>([this] {
            return cloudCall(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()), smallFile());
        }) << ErrorKind::refused;
        QTest::newRow("cloud: no answer") << std::function<Shown()>([this] {
            RawServer s(RawServer::Act::silence);
            return cloudCall(s.url(QString()), smallFile(), 300);
        }) << ErrorKind::timedOut;
        QTest::newRow("cloud: server error") << std::function<Shown()>([this] {
            RawServer s(RawServer::Act::answer, RawServer::status(500, "Internal Server Error"));
            return cloudCall(s.url(QString()), smallFile());
        }) << ErrorKind::serverError;
        // No network at all (signing in offline): no route to the cloud's address.
        QTest::newRow("no route: cloud without a network") << std::function<Shown()>([this] {
            return cloudCall(QStringLiteral("http://192.0.2.1:8080"), smallFile());
        }) << ErrorKind::unreachable;
        QTest::newRow("cloud: a file to upload is gone") << std::function<Shown()>([] {
            RawServer s(RawServer::Act::silence);
            return cloudCall(s.url(QString()), QStringLiteral("/nonexistent/qinghedu/avatar.png"));
        }) << ErrorKind::fileUnreadable;

        // The object store, as a cloud file's row shows it.
        QTest::newRow("object store: not found") << std::function<Shown()>([this] {
            RawServer s(RawServer::Act::answer, RawServer::status(404, "Not Found"));
            return objectStore(s.url(QStringLiteral("/o/1")), false, m_dir.filePath(QStringLiteral("down/a.bin")));
        }) << ErrorKind::notFound;
        QTest::newRow("object store: expired address") << std::function<Shown()>([this] {
            RawServer s(RawServer::Act::answer, RawServer::status(403, "Forbidden"));
            return objectStore(s.url(QStringLiteral("/o/1")), false, m_dir.filePath(QStringLiteral("down/a.bin")));
        }) << ErrorKind::storageDenied;
        QTest::newRow("object store: connection dropped") << std::function<Shown()>([this] {
            RawServer s(RawServer::Act::reset);
            return objectStore(s.url(QStringLiteral("/o/2")), true, smallFile());
        }) << ErrorKind::reset;
        QTest::newRow("object store: refused") << std::function<Shown()>([this] {
            return objectStore(QStringLiteral("http://127.0.0.1:%1/o/1").arg(closedPort()), false,
                               m_dir.filePath(QStringLiteral("down/a.bin")));
        }) << ErrorKind::refused;

        // WebDAV drives.
        QTest::newRow("WebDAV: wrong password") << std::function<Shown()>([] {
            RawServer s(RawServer::Act::answer, RawServer::status(401, "Unauthorized"));
            return davRead(s.url());
        }) << ErrorKind::unauthorized;
        QTest::newRow("WebDAV: no access") << std::function<Shown()>([] {
            RawServer s(RawServer::Act::answer, RawServer::status(403, "Forbidden"));
            return davRead(s.url());
        }) << ErrorKind::forbidden;
        QTest::newRow("WebDAV: no such folder") << std::function<Shown()>([] {
            RawServer s(RawServer::Act::answer, RawServer::status(404, "Not Found"));
            return davRead(s.url());
        }) << ErrorKind::notFound;
        QTest::newRow("WebDAV: not a WebDAV server") << std::function<Shown()>([] {
            RawServer s(RawServer::Act::answer, RawServer::status(405, "Method Not Allowed"));
            return davRead(s.url());
        }) << ErrorKind::notAllowed;
        QTest::newRow("WebDAV: server error") << std::function<Shown()>([] {
            RawServer s(RawServer::Act::answer, RawServer::status(502, "Bad Gateway"));
            return davRead(s.url());
        }) << ErrorKind::serverError;
        QTest::newRow("WebDAV: the drive is full") << std::function<Shown()>([] {
            RawServer s(RawServer::Act::answer, RawServer::status(507, "Insufficient Storage"));
            return davRead(s.url());
        }) << ErrorKind::serverFull;
        QTest::newRow("WebDAV: a listing that is no listing") << std::function<Shown()>([] {
            RawServer s(RawServer::Act::answer, RawServer::status(207, "Multi-Status", "<html>"));
            return davRead(s.url());
        }) << ErrorKind::badReply;
        QTest::newRow("WebDAV: a server that stops answering") << std::function<Shown()>([] {
            RawServer s(RawServer::Act::silence);
            return davRead(s.url());
        }) << ErrorKind::noAnswer;
        QTest::newRow("WebDAV: a download that the server ends early") << std::function<Shown()>([] {
            RawServer s(QHash<QByteArray, QByteArray>{
                {"OPTIONS", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
                {"GET",
                 "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + QByteArray(100, 'x')}});
            return davDownload(s.url());
        }) << ErrorKind::closedEarly;
        QTest::newRow("WebDAV: refused") << std::function<Shown()>([] {
            return davRead(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()));
        }) << ErrorKind::refused;
        QTest::newRow("no route: WebDAV at an address where no machine answers") << std::function<Shown()>([] {
            const QString address = silentAddress();
            return address.isEmpty() ? Shown{} : davRead(QStringLiteral("http://%1:8080/").arg(address));
        }) << ErrorKind::unreachable;

        // Saving a received file.
        QTest::newRow("file saving: disk full") << std::function<Shown()>([this] {
            auto saver = FileSaver::create(m_dir.path(), QStringLiteral("big.bin"), 1 << 20, std::nullopt);
            // The file may grow no further, as on a full disk.
            rlimit before{};
            ::getrlimit(RLIMIT_FSIZE, &before);
            const rlimit small{4096, before.rlim_max};
            std::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &small);
            const QByteArray chunk(64 * 1024, 'x');
            const Shown shown = failureOf([&] { saver->write(chunk.constData(), chunk.size()); });
            ::setrlimit(RLIMIT_FSIZE, &before);
            return shown;
        }) << ErrorKind::diskFull;
        QTest::newRow("file saving: a folder that refuses files") << std::function<Shown()>([] {
            return failureOf(
                [] { FileSaver::create(QStringLiteral("/sys/kernel"), QStringLiteral("a.bin"), 1, std::nullopt); });
        }) << ErrorKind::noPermission;
        QTest::newRow("file saving: a body that ends early") << std::function<Shown()>([this] {
            auto saver = FileSaver::create(m_dir.path(), QStringLiteral("short.bin"), 10, std::nullopt);
            saver->write("12345", 5);
            return failureOf([&] { saver->finish(); });
        }) << ErrorKind::closedEarly;
        QTest::newRow("file saving: a name of control characters") << std::function<Shown()>([this] {
            return failureOf([this] { FileSaver::create(m_dir.path(), QStringLiteral("a\x01"), 1, std::nullopt); });
        }) << ErrorKind::badName;
    }
    void everyLayer()
    {
        QFETCH(std::function<Shown()>, fail);
        QFETCH(ErrorKind, expected);
        if (QByteArray(QTest::currentDataTag()).startsWith("no route:") && !noRouteOut())
            KVR_SKIP_MISSING_TOOL("needs a private network namespace without a route out (run_isolated)");
        const Shown shown = fail();
        QVERIFY2(!shown.text.isEmpty(), "the call did not fail");
        if (!shown.detail.isEmpty())
            QCOMPARE(shown.kind, expected);
        QCOMPARE(shown.text, errorText(expected, shown.subject));

        // A Chinese sentence, and nothing of a library's or a peer's words
        // (a path of the user's file, a port, may appear as they are).
        QString rest = shown.text;
        if (!shown.subject.isEmpty())
            rest.remove(shown.subject);
        QVERIFY2(hasChinese(rest), qPrintable(shown.text));
        static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
        QVERIFY2(!rest.contains(word), qPrintable(shown.text));
        for (const QString &build : {QStringLiteral(KVR_SOURCE_DIR), QStringLiteral("/usr/include"),
                                     QStringLiteral(".hpp"), QStringLiteral(".cpp")})
            QVERIFY2(!shown.text.contains(build), qPrintable(shown.text));
        // The technical words are kept for the log, and are not what is shown.
        if (!shown.detail.isEmpty())
            QVERIFY2(!shown.text.contains(shown.detail), qPrintable(shown.detail));
    }

    // Every kind has its own sentence in every locale's base text: none is
    // empty, none repeats another's.
    void everyKindHasASentence()
    {
        QSet<QString> seen;
        for (int k = int(ErrorKind::other); k <= int(ErrorKind::serverIdentity); ++k) {
            if (ErrorKind(k) == ErrorKind::stated)
                continue;
            const QString text = errorText(ErrorKind(k), QStringLiteral("53317"));
            QVERIFY2(hasChinese(text), qPrintable(QString::number(k)));
            QVERIFY2(!seen.contains(text), qPrintable(text));
            seen.insert(text);
        }
    }

    // The sentences follow the locale of the interface.
    void translatedSentences()
    {
        auto &locales = LocaleSettings::instance();
        locales.setLocale(AppLocale::zhTw);
        const QString taiwan = errorText(ErrorKind::refused);
        const QString port = errorText(ErrorKind::portInUse, QStringLiteral("53317"));
        locales.setLocale(AppLocale::zhHk);
        const QString hongKong = errorText(ErrorKind::unauthorized);
        locales.setLocale(kBaseLocale);
        QCOMPARE(taiwan, QStringLiteral("對方拒絕了連線"));
        QCOMPARE(port, QStringLiteral("無法在連接埠 53317 上啟動伺服器：連接埠已被其他程式佔用。"));
        QCOMPARE(hongKong, QStringLiteral("用戶名稱或密碼錯誤"));
        QCOMPARE(errorText(ErrorKind::refused), QStringLiteral("对方拒绝了连接"));
    }

    // A full disk says whose it is: the drive server's (its 507, above) or
    // this device's; the two never read alike.
    void fullDisksSayWhose()
    {
        QCOMPARE(errorText(ErrorKind::serverFull), QStringLiteral("服务器存储空间不足"));
        QCOMPARE(errorText(ErrorKind::diskFull), QStringLiteral("本机磁盘空间不足"));
    }

    // An error that names its own sentence shows it only when it is one a
    // person reads: a service's refusal in English reads as the general one.
    void statedSentences()
    {
        QCOMPARE(errorText(ErrorKind::stated, QStringLiteral("根目录不能删除")), QStringLiteral("根目录不能删除"));
        QCOMPARE(errorText(ErrorKind::stated, QStringLiteral("No storage configuration is chosen")),
                 errorText(ErrorKind::other));
        // Neither a library's exception nor a system error shows its words.
        QCOMPARE(errorText(std::runtime_error("The socket was closed due to a timeout")), errorText(ErrorKind::other));
        QCOMPARE(errorText(std::system_error(std::make_error_code(std::errc::no_space_on_device))),
                 errorText(ErrorKind::diskFull));
        // What the log keeps of a peer's refusal: its status and its words.
        const HttpError refusal(HttpError::Kind::status, ErrorKind::rejected, QStringLiteral("Http status error [403]"),
                                403, "{\"message\":\"Invalid token\"}");
        QCOMPARE(humanErrorMessage(refusal), errorText(ErrorKind::rejected));
        QVERIFY(loggedErrorMessage(refusal).contains(QStringLiteral("[403] Invalid token")));
    }
};

QTEST_GUILESS_MAIN(TestErrorTexts)
#include "tst_error_texts.moc"
