/*
 * Tests an HTTP server and its client against each other over the loopback address, in plain and
 * TLS form, and the client alone against sockets that refuse, reset, stall or stay silent. Tests
 * that need a real server get one from startServer(), with the routes built in router(), and talk
 * to it through client(). What a handler saw comes back either in the reply or in fixture fields,
 * which a test reads once the reply has settled or an event has been waited for. Handlers depend
 * on the main thread's event loop, so a test has to keep that loop running while it waits for
 * them.
 */
#include "core/i18n/error_text.h"
#include "core/identity/security_context.h"
#include "nearby/http/http_answer.h"
#include "nearby/http/http_server.h"
#include "nearby/http/lan_http_client.h"
#include "nearby/single_instance_call.h"
#include "support/await_future.h"
#include "support/wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QPromise>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QTest>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace kvr;
using kvr::test::await;

namespace {
// Counts bind() calls of the whole process, server and client alike, so only the difference
// between two readings means anything. It is atomic because network code may bind from other
// threads.
std::atomic<int> g_binds{0};
} // namespace

// The C library's own, counted; defined in the program, so it comes first.
extern "C" int bind(int fd, const sockaddr *address, socklen_t length) noexcept
{
    using Fn = int (*)(int, const sockaddr *, socklen_t);
    // RTLD_NEXT starts the search after this program, so it finds the C library's function; an
    // ordinary lookup could return this very definition and recurse without end. The static is
    // resolved once, and its initialisation is thread-safe.
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "bind"));
    // Counted before the call, so a bind that fails is counted too.
    ++g_binds;
    return real(fd, address, length);
}

namespace {

// Collects a streamed body, counting bytes and checking a pattern, without
// keeping it.
class CountingSink : public BodySink {
public:
    // The byte at offset p of the body must be p % 251, the pattern streamedUpload() writes to its
    // file. Because 251 does not divide a power of two, a lost, repeated or swapped block of such
    // a size shows up as a mismatch.
    void write(const char *data, qsizetype size) override
    {
        // m_total is still the offset of this chunk's first byte here. If 1048576 bytes came
        // before, data[0] must be 1048576 % 251 = 149. Both sides are cast to unsigned char, since
        // a signed char would make values from 128 up negative.
        for (qsizetype i = 0; i < size; ++i) {
            if (static_cast<unsigned char>(data[i]) != static_cast<unsigned char>((m_total + i) % 251))
                m_corrupt = true;
        }
        // Advanced only after the loop, which needs the old value as its base offset.
        m_total += size;
        m_largestChunk = std::max(m_largestChunk, size);
    }
    void finish() override { m_finished = true; }
    std::atomic<qint64> m_total{0};
    qsizetype m_largestChunk = 0;
    bool m_corrupt = false;
    bool m_finished = false;
};

// Takes three chunks of a body, then refuses the rest, as a full disk does.
class RefusingSink : public BodySink {
public:
    // Throwing is how a sink refuses data. The flags then record whether the stream wrongly goes
    // on to call write() or finish().
    void write(const char *, qsizetype size) override
    {
        // Tested before the limit, so the refused call itself does not count as a write after
        // refusal, but another one would.
        if (m_refused)
            m_writtenAfterRefusal = true;
        // A chunk that would cross 3 MiB is refused whole and not added. With chunks of 1 MiB, the
        // third brings the total to exactly 3 MiB and passes; the fourth would make 4 MiB and
        // throws, leaving m_total at 3 MiB.
        if (m_total + size > 3 * 1024 * 1024) {
            m_refused = true;
            throw std::runtime_error("disk full");
        }
        m_total += size;
    }
    void finish() override { m_finished = true; }
    qint64 m_total = 0;
    bool m_refused = false;
    bool m_writtenAfterRefusal = false;
    bool m_finished = false;
};

// Turns the expected failure into a value the test can inspect. An exception of another type
// passes through, and a success throws, so neither can be taken for the awaited HttpError.
HttpError awaitError(QFuture<HttpResponse> future)
{
    try {
        await(future);
    } catch (const HttpError &e) {
        return e;
    }
    throw std::runtime_error("request unexpectedly succeeded");
}

// A request that must fail with the status.
int failedStatus(QFuture<HttpResponse> future)
{
    // A success is logged and its status returned instead of thrown, so the caller's comparison
    // fails showing the real number. A failure without an HTTP response, such as a refused
    // connection, gives 0.
    try {
        const auto r = await(future);
        qWarning() << "unexpected success" << r.status << r.body.left(100);
        return r.status;
    } catch (const HttpError &e) {
        return e.status();
    }
}

} // namespace

// One instance serves all test functions, so its fields keep their values from one test to the
// next; a test that depends on a field sets, clears or refreshes it first.
class TestLanHttp : public QObject {
    Q_OBJECT

private:
    // Two separate identities, made once per run. Since they differ, the client's hash can stand
    // in as a well-formed but wrong fingerprint for the server in pinning().
    StoredSecurityContext m_server = generateSecurityContext();
    StoredSecurityContext m_client = generateSecurityContext();
    // Replaced by a new sink on each request to /upload, so it describes the latest upload only.
    std::shared_ptr<CountingSink> m_lastSink;
    std::shared_ptr<RefusingSink> m_refusingSink;
    QString m_lastRemote;
    QString m_lastClientFingerprint;
    // Read when a /file request is handled, so it must be set before the request is sent.
    QString m_answerFile;
    QStringList m_order;                                       // the "n" of each /order request, as it arrived
    std::shared_ptr<QPromise<HttpServerResponse>> m_heldOrder; // the answer to /order?n=1, given by the test
    // A jthread joins when destroyed, so threads started by handlers are waited for at the latest
    // when the fixture goes away. Until then the list only grows.
    std::vector<std::jthread> m_answerThreads;

    // Builds a new set of routes for each server. Several handlers capture this and write to the
    // fixture, so a server must not outlive it.
    HttpRouter router()
    {
        HttpRouter r;
        r.get(QStringLiteral("/file"), [this](const HttpServerRequest &) {
            HttpServerResponse response;
            response.contentType = "application/octet-stream";
            response.bodyFile = m_answerFile;
            return QtFuture::makeReadyFuture(response);
        });
        // Stores what the server reported about the peer before answering, so a test that has
        // awaited the reply reads the values of its own request. A missing q is answered as "-",
        // which tells it apart from an empty one.
        r.get(QStringLiteral("/info"), [this](const HttpServerRequest &req) {
            m_lastRemote = req.remoteAddress;
            m_lastClientFingerprint = req.clientFingerprint;
            return QtFuture::makeReadyFuture(HttpServerResponse::json(
                200,
                QJsonObject{{QStringLiteral("q"), req.queryValue(QStringLiteral("q")).value_or(QStringLiteral("-"))}}));
        });
        // Notes the arrival first and answers second, so m_order shows requests that are still
        // waiting. Only n=1 is held back; another value, or none, is answered at once.
        r.post(QStringLiteral("/order"), [this](const HttpServerRequest &req) {
            const QString n = req.queryValue(QStringLiteral("n")).value_or(QString());
            m_order << n;
            if (n != QLatin1String("1"))
                return QtFuture::makeReadyFuture(HttpServerResponse::json(200));
            // Each n=1 gets a new promise. Replacing one that was never finished would destroy it
            // and cancel its future, so a test releases the first before sending another n=1.
            m_heldOrder = std::make_shared<QPromise<HttpServerResponse>>();
            m_heldOrder->start();
            return m_heldOrder->future();
        });
        r.post(QStringLiteral("/echo"), [](const HttpServerRequest &req) {
            return QtFuture::makeReadyFuture(HttpServerResponse::text(200, req.body, "application/octet-stream"));
        });
        r.post(QStringLiteral("/refuse"), [](const HttpServerRequest &) {
            return QtFuture::makeReadyFuture(HttpServerResponse::refusal(403, QStringLiteral("Invalid token")));
        });
        r.post(QStringLiteral("/nothing"),
               [](const HttpServerRequest &) { return QtFuture::makeReadyFuture(HttpServerResponse::json(204)); });
        // Fails before a future exists, while /fail-later returns a future that carries the
        // exception. The return type is spelled out because a body that only throws would be
        // deduced as void.
        r.post(QStringLiteral("/throw"),
               [](const HttpServerRequest &) -> QFuture<HttpServerResponse> { throw std::runtime_error("boom"); });
        r.post(QStringLiteral("/fail-later"), [](const HttpServerRequest &) {
            return QtFuture::makeExceptionalFuture<HttpServerResponse>(
                std::make_exception_ptr(std::runtime_error("x")));
        });
        // Answers that another thread gives, or drops ungiven, after the
        // handler returned.
        r.post(QStringLiteral("/answer-elsewhere"), [this](const HttpServerRequest &req) {
            // The handler and the thread share the answer, so give() may run before or after
            // future() is called and the handler returns. The body is captured by value because
            // the thread may outlast the request reference.
            auto answer = std::make_shared<HttpAnswer>();
            m_answerThreads.emplace_back(
                [answer, body = req.body] { answer->give(HttpServerResponse::text(200, body)); });
            return answer->future();
        });
        r.post(QStringLiteral("/answer-dropped"), [this](const HttpServerRequest &) {
            auto answer = std::make_shared<HttpAnswer>();
            // Taken before the answer is moved into the thread, as the local pointer is empty
            // afterwards. The thread then owns the only reference, so its reset() destroys the
            // answer on that thread without a response having been given.
            auto future = answer->future();
            m_answerThreads.emplace_back([answer = std::move(answer)]() mutable { answer.reset(); });
            return future;
        });
        // Pipes the body into a new sink of the kind, kept in `last`.
        auto uploadInto = [](auto &last) {
            // The reference is to the fixture's member, not to a local, so the handler can keep it
            // after router() has returned.
            return [&last](const HttpServerRequest &req) {
                // The sink type comes from the member's pointer type: m_lastSink yields a
                // CountingSink, m_refusingSink a RefusingSink. A new object for each request
                // starts its counts from zero.
                last = std::make_shared<typename std::remove_reference_t<decltype(last)>::element_type>();
                // The continuation runs on the main thread once the whole body is through, and
                // reports the total. If the pipe fails, as when the sink throws, it is skipped and
                // the exception travels on in the returned future.
                return req.bodyStream->pipeTo(last).then(qApp, [](qint64 total) {
                    return HttpServerResponse::json(200, QJsonObject{{QStringLiteral("bytes"), total}});
                });
            };
        };
        r.post(QStringLiteral("/upload"), uploadInto(m_lastSink), BodyMode::streamed);
        r.post(QStringLiteral("/upload-capped"), uploadInto(m_refusingSink), BodyMode::streamed);
        r.post(
            QStringLiteral("/upload-refused"),
            [](const HttpServerRequest &) {
                // Answers without touching bodyStream, so the refusal is given while the body is
                // still unread.
                return QtFuture::makeReadyFuture(HttpServerResponse::refusal(403, QStringLiteral("no")));
            },
            BodyMode::streamed);
        return r;
    }

    // Returns once the server is listening. No port is set here, so callers learn the real one
    // from port(), normally by way of url(). The default limit of 16 MiB leaves room for the 5 MiB
    // echo in answers().
    std::shared_ptr<HttpServer> startServer(bool https, qint64 bodyLimit = 16 * 1024 * 1024)
    {
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        config.https = https;
        config.privateKeyPem = m_server.privateKey.toUtf8();
        config.certificatePem = m_server.certificate.toUtf8();
        config.bodyLimit = bodyLimit;
        return await(HttpServer::start(config, router()));
    }

    // Each call makes a new client with its own options, carrying the fixture's client
    // certificate, which matters only over HTTPS. No reply time-out is set; tests that need one
    // build their options themselves or set promptReply.
    LanHttpClient client(int timeoutMs = 2000, std::function<void(const QString &)> log = {})
    {
        LanHttpClientOptions o;
        o.timeout = std::chrono::milliseconds(timeoutMs);
        o.privateKeyPem = m_client.privateKey.toUtf8();
        o.certificatePem = m_client.certificate.toUtf8();
        o.logLine = std::move(log);
        return LanHttpClient(o);
    }

    static QString url(const std::shared_ptr<HttpServer> &s, const QString &path)
    {
        // The path has to be the last argument. It may hold escapes such as %20, which a later
        // arg() call would take for a placeholder and replace.
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(s->isHttps() ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(s->port())
            .arg(path);
    }

private slots:
    // The two rows also serve fileAnswers() and streamedUpload(), whose data functions call this
    // one.
    void answers_data()
    {
        QTest::addColumn<bool>("https");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }

    // The exact answers: JSON with its content type, refusals, 204 without a
    // body, 500 and 404 as plain text; JSON replies arrive parsed.
    void answers()
    {
        QFETCH(bool, https);
        auto server = startServer(https);
        auto c = client();

        // The query is split before it is decoded: %26 becomes an ampersand inside the value and
        // does not start a new parameter, so q arrives as "a b&c".
        auto info = await(c.get(url(server, QStringLiteral("/info?q=a%20b%26c"))));
        QCOMPARE(info.status, 200);
        QCOMPARE(info.header("content-type"), QByteArray("application/json"));
        QCOMPARE(info.json.toObject().value(QStringLiteral("q")).toString(), QStringLiteral("a b&c"));
        QCOMPARE(m_lastRemote, QStringLiteral("127.0.0.1"));

        auto nothing = await(c.postEmpty(url(server, QStringLiteral("/nothing"))));
        QCOMPARE(nothing.status, 204);
        QVERIFY(nothing.body.isEmpty());

        auto refused = awaitError(c.postEmpty(url(server, QStringLiteral("/refuse"))));
        QCOMPARE(refused.kind(), HttpError::Kind::status);
        QCOMPARE(refused.status(), 403);
        QCOMPARE(refused.body(), QByteArray(R"({"message":"Invalid token"})"));

        HttpRequest elsewhere;
        elsewhere.method = "POST";
        elsewhere.url = url(server, QStringLiteral("/answer-elsewhere"));
        // The rounds give the answering thread chances to win and to lose the race against the
        // returning handler. A different body each time shows that a reply belongs to its own
        // request.
        for (int i = 0; i < 20; ++i) {
            elsewhere.body = QByteArray::number(i);
            QCOMPARE(await(c.send(elsewhere)).body, elsewhere.body);
        }
        // Three ways for a handler to fail: throwing at once, returning a failed future, and
        // dropping the answer. The client sees the same text for each, without the exception's own
        // words.
        for (const char *path : {"/throw", "/fail-later", "/answer-dropped"}) {
            auto failed = awaitError(c.postEmpty(url(server, QString::fromLatin1(path))));
            QCOMPARE(failed.status(), 500);
            QCOMPARE(failed.body(), QByteArray("Internal Server Error"));
        }
        auto missing = awaitError(c.get(url(server, QStringLiteral("/nowhere"))));
        QCOMPARE(missing.status(), 404);
        QCOMPARE(missing.body(), QByteArray("Route not found"));
        // The path exists, but only for GET. A wrong method counts as no route, so the answer is
        // 404 and not 405.
        auto wrongMethod = awaitError(c.postEmpty(url(server, QStringLiteral("/info"))));
        QCOMPARE(wrongMethod.status(), 404);

        QByteArray payload(300000, 'x');
        HttpRequest echo;
        echo.method = "POST";
        echo.url = url(server, QStringLiteral("/echo"));
        echo.body = payload;
        QCOMPARE(await(c.send(echo)).body, payload);
        // Several times the TLS stream's buffers, both ways, bytes that vary.
        QByteArray large(5 * 1024 * 1024 + 123, Qt::Uninitialized);
        // The shifted term changes every 2048 bytes, so blocks that would otherwise repeat differ:
        // byte 0 is 0, while byte 2048 is 0 ^ 1 = 1. Swapped or repeated blocks therefore break
        // the comparison.
        for (qsizetype i = 0; i < large.size(); ++i)
            large[i] = char((i * 131) ^ (i >> 11));
        echo.body = large;
        QVERIFY(await(c.send(echo)).body == large);
        await(server->close());
    }

    // A file answer arrives byte for byte over both schemes: several read
    // chunks and TLS buffers, the last one short.
    void fileAnswers()
    {
        QFETCH(bool, https);
        QTemporaryDir dir;
        // That is 3149827 bytes. The odd tail of 4099 keeps the size from being a multiple of a
        // power-of-two buffer, so the last read is a partial one.
        QByteArray content(3 * 1024 * 1024 + 4099, Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char((i * 29) ^ (i >> 13));
        QFile file(dir.filePath(QStringLiteral("answer.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        // Closing flushes the data, so the server finds the complete file when it opens it by
        // name.
        file.close();
        m_answerFile = file.fileName();
        auto server = startServer(https);
        auto c = client();
        for (int round = 0; round < 2; ++round) { // the connection is used again
            const auto r = await(c.get(url(server, QStringLiteral("/file"))));
            QCOMPARE(r.status, 200);
            QCOMPARE(r.header("content-length"), QByteArray::number(content.size()));
            QVERIFY(r.body == content);
        }
        await(server->close());
    }
    void fileAnswers_data() { answers_data(); }

    // The cipher the server picks for what a client offers, in the client's
    // order of preference: AES-128-GCM over the others, ChaCha20 for a client
    // that puts it first, and whatever a client offers alone.
    void cipherChoice_data()
    {
        QTest::addColumn<QStringList>("clientArguments");
        QTest::addColumn<QString>("cipher");
        const QString aes128 = QStringLiteral("TLS_AES_128_GCM_SHA256");
        const QString aes256 = QStringLiteral("TLS_AES_256_GCM_SHA384");
        const QString chacha = QStringLiteral("TLS_CHACHA20_POLY1305_SHA256");
        // Builds the arguments that set the TLS 1.3 suites openssl offers, most preferred first.
        auto suites = [](const QStringList &order) {
            return QStringList{QStringLiteral("-ciphersuites"), order.join(':')};
        };
        // AES-128 stands last in the client's list and is still expected, so this row fails if the
        // server simply follows the client's order.
        QTest::newRow("usual order") << suites({aes256, chacha, aes128}) << aes128;
        QTest::newRow("chacha first") << suites({chacha, aes256, aes128}) << chacha;
        QTest::newRow("aes-256 alone") << suites({aes256}) << aes256;
        // The TLS 1.3 suite names do not apply to TLS 1.2, so this row only asks for some GCM
        // suite; cipherChoice() treats the value "GCM" as a part of the name to look for.
        QTest::newRow("tls 1.2") << QStringList{QStringLiteral("-tls1_2")} << QStringLiteral("GCM");
    }
    void cipherChoice()
    {
        QFETCH(QStringList, clientArguments);
        QFETCH(QString, cipher);
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty())
            KVR_SKIP_MISSING_TOOL("no openssl program");
        auto server = startServer(true);
        QProcess client;
        client.start(openssl,
                     QStringList{QStringLiteral("s_client"), QStringLiteral("-brief"), QStringLiteral("-connect"),
                                 QStringLiteral("127.0.0.1:%1").arg(server->port())} +
                         clientArguments);
        QVERIFY(client.waitForStarted());
        // End of input makes s_client quit after the handshake instead of waiting for something to
        // send.
        client.closeWriteChannel();
        // This wait does not run the main thread's event loop, so the handshake has to complete
        // without it. No route is requested, hence no handler is needed.
        QVERIFY(client.waitForFinished(10000));
        // Both streams are joined, so the summary is found whichever one openssl prints it to.
        const QString out = QString::fromUtf8(client.readAllStandardError() + client.readAllStandardOutput());
        const qsizetype at = out.indexOf(QStringLiteral("Ciphersuite: "));
        QVERIFY2(at >= 0, qPrintable(out));
        // 13 is the length of "Ciphersuite: " with its space; what follows up to the line end is
        // the suite's name.
        const QString chosen = out.mid(at + 13).section(QLatin1Char('\n'), 0, 0).trimmed();
        if (cipher == QLatin1String("GCM"))
            QVERIFY2(chosen.contains(cipher), qPrintable(chosen));
        else
            QCOMPARE(chosen, cipher);
        await(server->close());
    }

    // Over HTTPS a named fingerprint must match the presented certificate;
    // a mismatch fails like a refused connection; no fingerprint accepts any.
    void pinning()
    {
        auto server = startServer(true);
        auto c = client();
        const QString u = url(server, QStringLiteral("/info"));
        QCOMPARE(await(c.get(u, m_server.certificateHash)).status, 200);
        // The fingerprint is compared without regard to letter case.
        QCOMPARE(await(c.get(u, m_server.certificateHash.toLower())).status, 200);
        QCOMPARE(await(c.get(u)).status, 200);
        // A valid fingerprint of another certificate, so the failure comes from the comparison and
        // not from a malformed value.
        auto mismatch = awaitError(c.get(u, m_client.certificateHash));
        QCOMPARE(mismatch.kind(), HttpError::Kind::connection);
        QCOMPARE(errorText(mismatch), QStringLiteral("对方设备的证书与其身份不符，已拒绝连接"));
        await(server->close());
    }

    // The server asks HTTPS clients for their certificate and tells the
    // handler its fingerprint; a client without one is still served.
    void clientCertificate()
    {
        auto tls = startServer(true);
        QCOMPARE(await(client().get(url(tls, QStringLiteral("/info")))).status, 200);
        QCOMPARE(m_lastClientFingerprint, m_client.certificateHash);
        // These options hold no key and no certificate, so the client has nothing to present when
        // asked.
        LanHttpClientOptions anonymous;
        anonymous.timeout = std::chrono::milliseconds(2000);
        QCOMPARE(await(LanHttpClient(anonymous).get(url(tls, QStringLiteral("/info")))).status, 200);
        // The previous request left a fingerprint in this field, so an empty value shows that it
        // was written anew for this connection.
        QCOMPARE(m_lastClientFingerprint, QString());
        await(tls->close());

        auto plain = startServer(false);
        // The client has a certificate here as well, but plain HTTP has no handshake in which to
        // present it.
        QCOMPARE(await(client().get(url(plain, QStringLiteral("/info")))).status, 200);
        QCOMPARE(m_lastClientFingerprint, QString());
        await(plain->close());
    }

    // A start with no instance running learns it from the refusal alone:
    // no client is made and nothing is thrown.
    void singleInstanceCallWithNobodyListening()
    {
        // Listening on a port the system picks and closing again yields a number on which nobody
        // listens, so a connection to it is refused at once.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 freePort = probe.serverPort();
        probe.close();
        std::optional<HttpError> failure;
        QVERIFY_THROWS_NO_EXCEPTION(
            failure = callShowOnRunningInstance(freePort, false, QStringLiteral("token"), StoredSecurityContext{}));
        // Must come before the checks below, which dereference the optional; an empty one would
        // mean the call had succeeded.
        QVERIFY(failure);
        QCOMPARE(failure->kind(), HttpError::Kind::connection);
        QCOMPARE(errorText(*failure), QStringLiteral("对方拒绝了连接"));
    }

    void connectionFailures()
    {
        auto c = client(300);
        // Nothing listens: refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 freePort = probe.serverPort();
        probe.close();
        auto refused = awaitError(c.get(QStringLiteral("http://127.0.0.1:%1/info").arg(freePort)));
        QCOMPARE(refused.kind(), HttpError::Kind::connection);
        // No HTTP response arrived, so there is no status to report.
        QCOMPARE(refused.status(), 0);
        // The screens show a short Chinese text; the system's words are kept for the log.
        QCOMPARE(errorText(refused), QStringLiteral("对方拒绝了连接"));
        QVERIFY2(refused.message().contains(QStringLiteral("refused"), Qt::CaseInsensitive),
                 qPrintable(refused.message()));

        // A listener that never answers the TLS handshake: the connect time-out.
        QTcpServer silent;
        // The kernel completes the TCP connection for a listening socket, and nobody handles it
        // here. The client's first TLS message therefore goes unanswered, and the time-out must
        // cover the handshake as well as the TCP connect.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QElapsedTimer timer;
        timer.start();
        auto timedOut = awaitError(c.get(QStringLiteral("https://127.0.0.1:%1/info").arg(silent.serverPort())));
        QCOMPARE(timedOut.kind(), HttpError::Kind::timeout);
        // The lower bound sits a little below the 300 ms time-out to allow for timer rounding; the
        // upper one shows that this client's short time-out was in effect.
        QVERIFY2(timer.elapsed() >= 250 && timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(errorText(timedOut), QStringLiteral("连接超时"));
        QCOMPARE(timedOut.message(), QStringLiteral("Connecting timed out after 300 ms"));

        // A peer that drops the connection at once (a reset), and one that
        // answers a TLS handshake with plain text.
        QTcpServer dropping;
        QVERIFY(dropping.listen(QHostAddress::LocalHost));
        connect(&dropping, &QTcpServer::newConnection, this, [&dropping] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = dropping.nextPendingConnection()) {
                // Lingering switched on with zero seconds makes close() send a reset instead of an
                // orderly end. It has to be set before the socket is closed.
                const linger reset{1, 0};
                ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                socket->close();
                socket->deleteLater();
            }
        });
        auto dropped = awaitError(c.get(QStringLiteral("http://127.0.0.1:%1/info").arg(dropping.serverPort())));
        QCOMPARE(errorText(dropped), QStringLiteral("连接被对方断开"));
        QVERIFY(!dropped.message().isEmpty());
        QTcpServer plain;
        QVERIFY(plain.listen(QHostAddress::LocalHost));
        connect(&plain, &QTcpServer::newConnection, this, [&plain] {
            while (QTcpSocket *socket = plain.nextPendingConnection()) {
                // Sent without waiting for the client's handshake. The client expects a TLS record
                // and gets the letters of an HTTP status line, so its handshake fails.
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                socket->disconnectFromHost();
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        auto notTls = awaitError(c.get(QStringLiteral("https://127.0.0.1:%1/info").arg(plain.serverPort())));
        QCOMPARE(errorText(notTls), QStringLiteral("加密连接失败"));
        QVERIFY(!notTls.message().isEmpty());

        // A malformed address is reported through the future like other failures; get() itself
        // does not throw, which would bypass awaitError().
        auto invalid = awaitError(c.get(QStringLiteral("not a url")));
        QCOMPARE(invalid.kind(), HttpError::Kind::connection);

        // A peer that takes a request and never answers: a client with a
        // reply time-out fails when it runs out.
        LanHttpClientOptions o;
        o.timeout = std::chrono::milliseconds(300);
        // Longer than the connect time-out on purpose: the lower bound of 350 ms below would catch
        // a request that ended with the 300 ms one.
        o.receiveTimeout = std::chrono::milliseconds(400);
        LanHttpClient replies(o);
        timer.restart();
        auto noReply = awaitError(replies.get(QStringLiteral("http://127.0.0.1:%1/info").arg(silent.serverPort())));
        QCOMPARE(noReply.kind(), HttpError::Kind::timeout);
        QVERIFY2(timer.elapsed() >= 350 && timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    }

    // A peer that stops taking a body, and one that has the body and does not
    // answer: each request fails once nothing moved for the client's time-out.
    // Only a prompt reply (an upload's) is held to it, not a reply that waits
    // for a person (an offer's).
    void stalledBodiesAndReplies()
    {
        auto c = client(300);

        // Never accepted: the kernel takes a few megabytes of the body, then no more.
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Closes the socket on every way out, since a failing QVERIFY returns from the function
        // early.
        const auto closeListener = qScopeGuard([listener] { ::close(listener); });
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Port 0 lets the system choose; getsockname() below writes the chosen port back into
        // address. This call passes through the counting bind() above.
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0);
        QVERIFY(::listen(listener, 1) == 0);
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
        QTemporaryDir dir;
        const QString big = dir.filePath(QStringLiteral("big.bin"));
        {
            QFile file(big);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file takes up next to no disk space, yet its length is far beyond what the
            // socket buffers hold, so the upload is bound to stall partway.
            QVERIFY(file.resize(256 * 1024 * 1024)); // sparse
        }
        HttpRequest upload;
        upload.method = "POST";
        upload.url = QStringLiteral("http://127.0.0.1:%1/upload").arg(ntohs(address.sin_port));
        upload.bodyFile = big;
        const HttpError stalled = awaitError(c.send(upload));
        QCOMPARE(stalled.kind(), HttpError::Kind::timeout);
        QCOMPARE(errorText(stalled), QStringLiteral("对方长时间没有接收数据"));

        // Reads everything, answers nothing.
        QTcpServer mute;
        QVERIFY(mute.listen(QHostAddress::LocalHost));
        qint64 heard = 0;
        // Draining each socket lets the request bodies go out in full, so the missing reply is the
        // only thing left to wait for.
        connect(&mute, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = mute.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket,
                        [socket, &heard] { heard += socket->readAll().size(); });
        });
        HttpRequest offer;
        offer.method = "POST";
        offer.url = QStringLiteral("http://127.0.0.1:%1/offer").arg(mute.serverPort());
        offer.body = "{}";
        offer.cancel = std::make_shared<HttpCancelHandle>();
        auto decision = c.send(offer);
        // Makes sure the offer has reached the peer before the second request starts, so that it
        // really has waited longer when the two are compared.
        QVERIFY(kvr::test::waitUntil([&] { return heard > 0; }));
        HttpRequest prompt = offer;
        // The copy shares the offer's handle. Dropping it here affects only the copy, so the later
        // cancel() reaches the offer alone.
        prompt.cancel.reset();
        prompt.promptReply = true;
        QElapsedTimer timer;
        timer.start();
        const HttpError noAnswer = awaitError(c.send(prompt));
        QCOMPARE(noAnswer.kind(), HttpError::Kind::timeout);
        QCOMPARE(errorText(noAnswer), QStringLiteral("等待对方回复超时"));
        QVERIFY2(timer.elapsed() >= 250, qPrintable(QString::number(timer.elapsed())));
        // The offer has waited longer, and waits on.
        QVERIFY(!decision.isFinished());
        // Ends the request that would otherwise wait on; the pending future reports the
        // cancellation.
        offer.cancel->cancel();
        QCOMPARE(awaitError(decision).kind(), HttpError::Kind::cancelled);
    }

    // Bodies of buffered routes are capped; headers too.
    void limits()
    {
        auto server = startServer(false, 1024);
        auto c = client();
        HttpRequest big;
        big.method = "POST";
        big.url = url(server, QStringLiteral("/echo"));
        big.body = QByteArray(2048, 'y');
        QCOMPARE(failedStatus(c.send(big)), 413);
        // The same route and client work again after the 413. 1000 bytes stay under the limit of
        // 1024, while 2048 exceeded it.
        big.body = QByteArray(1000, 'y');
        QCOMPARE(await(c.send(big)).body.size(), 1000);

        HttpRequest hugeHeader;
        hugeHeader.url = url(server, QStringLiteral("/info"));
        // Five values of 15 KiB make 75 KiB of headers. Each one alone is below 16 KiB, so the
        // case is about many large headers together.
        for (int i = 0; i < 5; ++i)
            hugeHeader.headers.append({QByteArray("x-big-") + QByteArray::number(i), QByteArray(15 * 1024, 'h')});
        QCOMPARE(failedStatus(c.send(hugeHeader)), 431);
        // The server goes on serving.
        QCOMPARE(await(c.get(url(server, QStringLiteral("/info")))).status, 200);
        await(server->close());
    }

    // A file body is streamed to the route's sink in large pieces, with
    // progress on the client; a refused upload closes the connection.
    void streamedUpload_data() { answers_data(); }
    void streamedUpload()
    {
        QFETCH(bool, https);
        // The limit of 1024 bytes applies to buffered routes. The upload below is some 24 MiB and
        // must pass, because its route is streamed.
        auto server = startServer(https, 1024);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.bin"));
        // The extra 17 bytes make the last piece short.
        const qint64 size = 24 * 1024 * 1024 + 17;
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QByteArray block(1 << 20, 0);
            // Writes 24 full blocks of 1 MiB and then one of 17 bytes. Each byte is set from its
            // offset in the file, not in the block, as CountingSink expects.
            for (qint64 written = 0; written < size;) {
                const qint64 n = std::min<qint64>(block.size(), size - written);
                for (qint64 i = 0; i < n; ++i)
                    block[i] = char((written + i) % 251);
                f.write(block.constData(), n);
                written += n;
            }
        }
        QStringList logLines;
        auto c = client(2000, [&](const QString &line) { logLines << line; });
        qint64 lastSent = 0, lastTotal = 0;
        HttpRequest up;
        up.method = "POST";
        up.url = url(server, QStringLiteral("/upload?token=secret"));
        up.bodyFile = path;
        up.onUploadProgress = [&](qint64 sent, qint64 total) {
            // Progress may repeat a value but must not go backwards.
            QVERIFY(sent >= lastSent);
            lastSent = sent;
            lastTotal = total;
        };
        auto reply = await(c.send(up));
        QCOMPARE(reply.json.toObject().value(QStringLiteral("bytes")).toInteger(), size);
        QCOMPARE(m_lastSink->m_total.load(), size);
        QVERIFY(m_lastSink->m_finished);
        QVERIFY(!m_lastSink->m_corrupt);
        // A body cut into small pieces would still add up correctly, so the size of the pieces is
        // checked separately.
        QVERIFY(m_lastSink->m_largestChunk > 64 * 1024);
        // Delivers progress calls that may still be queued for this thread; without it lastSent
        // could lag behind the finished upload.
        QCoreApplication::processEvents();
        QCOMPARE(lastSent, size);
        QCOMPARE(lastTotal, size);
        QVERIFY(logLines.contains(QStringLiteral("*** Request ***")));
        QVERIFY(logLines.contains(QStringLiteral("*** Response ***")));
        // The token stood in the query of the logged request, so the log must leave it out.
        QVERIFY(!logLines.join(QLatin1Char('\n')).contains(QStringLiteral("secret")));

        up.url = url(server, QStringLiteral("/upload-refused"));
        // The callback insists that progress never falls below lastSent, which now equals the full
        // size; a new upload starting from the beginning would fail it.
        up.onUploadProgress = {};
        QCOMPARE(awaitError(c.send(up)).status(), 403);

        // A sink that refuses a chunk midway fails the upload and is given
        // nothing after it, nor the end.
        up.url = url(server, QStringLiteral("/upload-capped"));
        // Only success is ruled out. The server may drop the connection while the client is still
        // sending, so the exact status is left open.
        QVERIFY(awaitError(c.send(up)).status() != 200);
        QCOMPARE(m_refusingSink->m_total, qint64(3 * 1024 * 1024));
        QVERIFY(m_refusingSink->m_refused);
        QVERIFY(!m_refusingSink->m_writtenAfterRefusal);
        QVERIFY(!m_refusingSink->m_finished);
        QCOMPARE(await(c.get(url(server, QStringLiteral("/info")))).status, 200);
        await(server->close());
    }

    // curl's Expect: 100-continue is answered at once.
    void expectContinue()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
            KVR_SKIP_MISSING_TOOL("curl is not installed");
        auto server = startServer(false);
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("-H"), QStringLiteral("Expect: 100-continue"),
                    QStringLiteral("--data-binary"), QStringLiteral("hello"), url(server, QStringLiteral("/upload"))});
        QElapsedTimer timer;
        timer.start();
        // The answer of /upload is completed on the main thread, so events must be processed while
        // curl runs; a blocking wait would hold that answer back.
        while (curl.state() != QProcess::NotRunning && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCOMPARE(curl.readAllStandardOutput(), QByteArray(R"({"bytes":5})"));
        // curl sends the body anyway after waiting about a second for the interim answer, so a
        // request that succeeds in less than 900 ms did not sit through that wait.
        QVERIFY2(timer.elapsed() < 900, qPrintable(QString::number(timer.elapsed())));
        await(server->close());
    }

    void cancel()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // The time-out is far longer than the test, so only the cancel can end the request.
        auto c = client(60000);
        HttpRequest r;
        r.url = QStringLiteral("https://127.0.0.1:%1/info").arg(silent.serverPort());
        r.cancel = std::make_shared<HttpCancelHandle>();
        auto future = c.send(r);
        // Gives the request time to connect and get stuck in the handshake, so that a request in
        // flight is cancelled and not one still to be started.
        QTest::qWait(100);
        r.cancel->cancel();
        const HttpError cancelled = awaitError(future);
        QCOMPARE(cancelled.kind(), HttpError::Kind::cancelled);
        QCOMPARE(errorText(cancelled), QStringLiteral("请求已取消"));
    }

    // Requests of one queue reach the server one after another, in the order
    // they were sent. One cancel handle stops the request in flight and those
    // behind it before they go out; the queue then takes new requests.
    void requestQueue()
    {
        auto server = startServer(true);
        auto c = client();
        const auto queue = std::make_shared<HttpRequestQueue>();
        auto send = [&](int n, const std::shared_ptr<HttpCancelHandle> &cancel) {
            HttpRequest r;
            r.method = "POST";
            r.url = url(server, QStringLiteral("/order?n=%1").arg(n));
            r.body = QByteArray(n * 100, 'x');
            r.queue = queue;
            r.cancel = cancel;
            return c.send(r);
        };
        // Answers the n=1 request held by the server. Call it only after m_order shows "1", since
        // the handler creates the promise after noting the arrival.
        auto release = [this] {
            m_heldOrder->addResult(HttpServerResponse::json(200));
            m_heldOrder->finish();
        };

        m_order.clear();
        auto cancel = std::make_shared<HttpCancelHandle>();
        // A braced list is evaluated from left to right, so the requests are sent in the order 1,
        // 2, 3. All three share one cancel handle.
        QList<QFuture<HttpResponse>> replies{send(1, cancel), send(2, cancel), send(3, cancel)};
        QTRY_COMPARE(m_order, QStringList{"1"});
        // A request outside the queue, sent after them, is answered while the
        // others wait for the first one's answer.
        HttpRequest other;
        other.method = "POST";
        other.url = url(server, QStringLiteral("/order?n=4"));
        QCOMPARE(await(c.send(other)).status, 200);
        // 2 and 3 were sent before 4 but are missing here: they are held back on the client,
        // behind the unanswered 1.
        QCOMPARE(m_order, (QStringList{"1", "4"}));
        release();
        for (const auto &reply : replies)
            QCOMPARE(await(reply).status, 200);
        QCOMPARE(m_order, (QStringList{"1", "4", "2", "3"}));

        m_order.clear();
        // The first element replaces the handle before the other two read it, again thanks to
        // left-to-right evaluation, so the whole batch shares the new one.
        replies = {send(1, cancel = std::make_shared<HttpCancelHandle>()), send(2, cancel), send(3, cancel)};
        QTRY_COMPARE(m_order, QStringList{"1"});
        cancel->cancel();
        for (const auto &reply : replies)
            QCOMPARE(awaitError(reply).kind(), HttpError::Kind::cancelled);
        // 2 and 3 failed without ever reaching the server.
        QCOMPARE(m_order, QStringList{"1"});
        // Settles the server's side of the cancelled request; its client is no longer waiting for
        // the answer.
        release();

        QCOMPARE(await(send(4, std::make_shared<HttpCancelHandle>())).status, 200);
        QCOMPARE(m_order, (QStringList{"1", "4"}));

        // Many waiting at once: their answers may reach this thread a few at
        // a time, but every one does, in the order sent.
        m_order.clear();
        QStringList sent;
        QStringList heard;
        replies.clear();
        // Starts at 2 because the server would hold n=1 back. Each of the 39 requests has its own
        // handle.
        for (int n = 2; n <= 40; ++n) {
            sent << QString::number(n);
            replies << send(n, std::make_shared<HttpCancelHandle>());
            // The continuation runs on this thread, so heard needs no lock and records the order
            // in which answers are delivered here.
            replies.last().then(this, [&heard, n](const HttpResponse &) { heard << QString::number(n); });
        }
        for (const auto &reply : replies)
            QCOMPARE(await(reply).status, 200);
        // A future can be finished before its continuation has run, so the list is given time to
        // fill up.
        QTRY_COMPARE(heard, sent);
        QCOMPARE(m_order, sent);
        await(server->close());
    }

    // Keep-alive: many requests share connections, and taking a kept one
    // asks the system nothing (whether this host still holds the address it
    // was made from is what the network state last read); a closed
    // server's pooled connections are replaced transparently by a restarted
    // one.
    void keepAliveAndRestart()
    {
        auto server = startServer(false);
        const quint16 port = server->port();
        auto c = client();
        QCOMPARE(await(c.get(url(server, QStringLiteral("/info")))).status, 200);
        // Read after the first request, which had to open the connection, so those binds are not
        // charged to the loop below.
        const int binds = g_binds;
        for (int i = 0; i < 50; ++i)
            QCOMPARE(await(c.get(url(server, QStringLiteral("/info")))).status, 200);
        QCOMPARE(g_binds.load(), binds);
        await(server->close());
        // The old server is closed and released first, since the new one needs the same port.
        server.reset();
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        // The same port makes the client's kept connections look usable for the new server, though
        // their other end is gone. The next request must succeed without the caller noticing.
        config.port = port;
        auto again = await(HttpServer::start(config, router()));
        QCOMPARE(again->port(), port);
        QCOMPARE(await(c.get(url(again, QStringLiteral("/info")))).status, 200);

        // The port is taken now: a second bind fails.
        try {
            await(HttpServer::start(config, router()));
            QFAIL("bind should fail");
        } catch (const ServerError &e) {
            // The message must name the port, so that whoever reads it knows which one is taken.
            QVERIFY(e.message().contains(QString::number(port)));
        }
        await(again->close());
    }

    void sendAndWait()
    {
        auto server = startServer(true);
        auto c = client(100);
        // The blocking form waits on its own thread; the handlers here need
        // the main thread's loop, so the caller is another thread.
        int okStatus = 0, refusedStatus = 0;
        std::atomic<bool> done{false};
        std::thread caller([&] {
            HttpRequest r;
            r.method = "POST";
            r.url = url(server, QStringLiteral("/nothing"));
            try {
                okStatus = c.sendAndWait(r).status;
                r.url = url(server, QStringLiteral("/refuse"));
                // Expected to throw because of the 403. The catch then records the status, and
                // done is set in either case.
                c.sendAndWait(r);
            } catch (const HttpError &e) {
                refusedStatus = e.status();
            }
            done = true;
        });
        QElapsedTimer timer;
        timer.start();
        // Runs the handlers that the calling thread is blocked on; the limit ends the loop if no
        // answer comes.
        while (!done && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        caller.join();
        QCOMPARE(okStatus, 204);
        QCOMPARE(refusedStatus, 403);
        await(server->close());

        // A server that accepts but never answers: the deadline ends the wait.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        HttpRequest r;
        r.method = "POST";
        r.url = QStringLiteral("http://127.0.0.1:%1/x").arg(silent.serverPort());
        QElapsedTimer t;
        t.start();
        try {
            // Blocking the main thread is fine here, because the silent peer needs no handler to
            // run.
            c.sendAndWait(r, std::chrono::milliseconds(300));
            QFAIL("no reply expected");
        } catch (const HttpError &e) {
            QCOMPARE(e.kind(), HttpError::Kind::timeout);
        }
        QVERIFY(t.elapsed() < 2000);
    }
};

// Creates a QCoreApplication without a GUI, the qApp on which the upload continuations run. The
// moc output is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestLanHttp)
#include "tst_lan_http.moc"
