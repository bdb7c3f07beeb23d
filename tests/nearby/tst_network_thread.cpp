// The network thread against slow disks, dead receivers and a client that goes
// away: disk work never holds the network thread or the main thread, posts
// to the main thread die with their receiver, the connection pool closes with
// its client, and a cancel handle stays safe after its request failed.

#include "core/identity/security_context.h"
#include "nearby/http/http_server.h"
#include "nearby/http/lan_http_client.h"
#include "support/await_future.h"
#include "support/test_env.h"
#include "support/wait.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace kvr;
using kvr::test::await;
using kvr::test::kTimeScale;
using kvr::test::waitUntil;

namespace {

// A disk that stops: each write waits until the test opens the gate, or gives
// up after a few seconds (longer in a sanitized build) and says so.
class GateSink : public BodySink {
public:
    void write(const char *, qsizetype size) override
    {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        if (!m_changed.wait_for(lock, std::chrono::seconds(5 * kTimeScale), [this] { return m_open; }))
            m_gaveUp = true;
        m_total += size;
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    bool entered()
    {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }
    bool gaveUp()
    {
        std::lock_guard lock(m_mutex);
        return m_gaveUp;
    }
    qint64 total()
    {
        std::lock_guard lock(m_mutex);
        return m_total;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    bool m_entered = false;
    bool m_gaveUp = false;
    qint64 m_total = 0;
};

// A peer that answers one request with a keep-alive reply once told to, then
// reports whether the client closed the connection within a few seconds. It
// runs on a thread of its own so that the main thread need not turn.
class KeepAlivePeer {
public:
    KeepAlivePeer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_listener, 4);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~KeepAlivePeer()
    {
        m_replyNow = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    bool requestSeen() const { return m_requestSeen; }
    void reply() { m_replyNow = true; }
    // Joins the peer; true when the client closed the connection after the reply.
    bool closedByClient()
    {
        m_thread.join();
        return m_closed;
    }

private:
    void run()
    {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            request.append(buf, std::size_t(n));
        }
        m_requestSeen = true;
        for (int i = 0; i < 500 && !m_replyNow; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok";
        ::send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) > 0)
            m_closed = ::recv(fd, buf, sizeof buf, 0) <= 0;
        ::close(fd);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_requestSeen{false};
    std::atomic<bool> m_replyNow{false};
    bool m_closed = false;
};

} // namespace

class TestNetworkThread : public QObject {
    Q_OBJECT

private:
    StoredSecurityContext m_identity = generateSecurityContext();
    std::shared_ptr<GateSink> m_gate;
    std::atomic<qint64> m_uploaded{0};

    HttpRouter router()
    {
        HttpRouter r;
        r.get(QStringLiteral("/info"),
              [](const HttpServerRequest &) { return QtFuture::makeReadyFuture(HttpServerResponse::json(200)); });
        r.post(
            QStringLiteral("/slow-disk"),
            [this](const HttpServerRequest &req) {
                m_gate = std::make_shared<GateSink>();
                return req.bodyStream->pipeTo(m_gate).then(qApp, [](qint64 total) {
                    return HttpServerResponse::json(200, QJsonObject{{QStringLiteral("bytes"), total}});
                });
            },
            BodyMode::streamed);
        r.post(
            QStringLiteral("/upload"),
            [this](const HttpServerRequest &req) {
                struct Sink : BodySink {
                    std::atomic<qint64> *total;
                    void write(const char *, qsizetype size) override { *total += size; }
                };
                auto sink = std::make_shared<Sink>();
                sink->total = &m_uploaded;
                return req.bodyStream->pipeTo(sink).then(qApp, [](qint64 total) {
                    return HttpServerResponse::json(200, QJsonObject{{QStringLiteral("bytes"), total}});
                });
            },
            BodyMode::streamed);
        return r;
    }

    std::shared_ptr<HttpServer> startServer(bool https)
    {
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        config.https = https;
        config.privateKeyPem = m_identity.privateKey.toUtf8();
        config.certificatePem = m_identity.certificate.toUtf8();
        return await(HttpServer::start(config, router()));
    }

    std::unique_ptr<LanHttpClient> client()
    {
        LanHttpClientOptions o;
        o.timeout = std::chrono::milliseconds(2000);
        o.privateKeyPem = m_identity.privateKey.toUtf8();
        o.certificatePem = m_identity.certificate.toUtf8();
        return std::make_unique<LanHttpClient>(o);
    }

    static QString url(const std::shared_ptr<HttpServer> &s, const QString &path)
    {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(s->isHttps() ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(s->port())
            .arg(path);
    }

    // Whether a GET from a client of its own is answered within the time.
    bool answersMeanwhile(const std::shared_ptr<HttpServer> &server, int timeoutMs = 3000)
    {
        auto other = client();
        auto reply = other->get(url(server, QStringLiteral("/info")));
        return waitUntil([&] { return reply.isFinished(); }, timeoutMs) && !reply.isCanceled() &&
            reply.resultCount() == 1 && reply.result().status == 200;
    }

private slots:
    // A body whose disk has stopped: the small one that came with its header,
    // one of a single chunk, one written behind in several chunks. Meanwhile
    // another peer is still answered, over HTTP and HTTPS.
    void slowDiskStallsNoPeer_data()
    {
        QTest::addColumn<bool>("https");
        QTest::addColumn<int>("size");
        for (const bool https : {false, true}) {
            const char *scheme = https ? "https" : "http";
            QTest::addRow("%s, 4 KiB with the header", scheme) << https << 4 * 1024;
            QTest::addRow("%s, 256 KiB in one chunk", scheme) << https << 256 * 1024;
            QTest::addRow("%s, 3 MiB written behind", scheme) << https << 3 * 1024 * 1024;
        }
    }
    void slowDiskStallsNoPeer()
    {
        QFETCH(bool, https);
        QFETCH(int, size);
        auto server = startServer(https);
        auto uploader = client();
        HttpRequest request;
        request.method = "POST";
        request.url = url(server, QStringLiteral("/slow-disk"));
        request.body = QByteArray(size, 'x');
        m_gate.reset();
        auto upload = uploader->send(std::move(request));
        QVERIFY(waitUntil([&] { return m_gate && m_gate->entered(); }));

        const bool answered = answersMeanwhile(server);
        const bool stalled = m_gate->gaveUp();
        m_gate->open();
        QVERIFY2(answered && !stalled, "a slow disk held up the answer to another peer");

        const auto reply = await(upload);
        QCOMPARE(reply.json.toObject().value(QStringLiteral("bytes")).toInteger(), size);
        QCOMPARE(m_gate->total(), size);
    }

    // An upload whose file cannot be opened yet (a pipe nobody writes): the
    // client still serves other requests meanwhile.
    void slowUploadFileStallsNoRequest()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("stuck"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Lets the reader go: writes three bytes and closes the pipe.
        const auto release = [&] {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                (void)!::write(fd, "abc", 3);
                ::close(fd);
            }
        };
        auto releaseAtEnd = qScopeGuard(release);

        auto server = startServer(false);
        auto c = client();
        HttpRequest request;
        request.method = "POST";
        request.url = url(server, QStringLiteral("/upload"));
        request.bodyFile = fifo;
        auto upload = c->send(std::move(request));
        QTest::qWait(300); // the upload is now waiting for its file

        auto info = c->get(url(server, QStringLiteral("/info")));
        const bool answered = waitUntil([&] { return info.isFinished(); }, 3000);
        release();
        QVERIFY2(answered, "reading an upload's file held up another request");
        QCOMPARE(await(info).status, 200);
        QCOMPARE(await(upload).json.toObject().value(QStringLiteral("bytes")).toInteger(), 3);
    }

    // Progress goes to its receiver only while the receiver lives.
    void progressDiesWithItsReceiver()
    {
        auto server = startServer(false);
        auto c = client();
        for (const bool receiverLives : {true, false}) {
            auto calls = std::make_shared<int>(0);
            auto *receiver = new QObject;
            HttpRequest request;
            request.method = "POST";
            request.url = url(server, QStringLiteral("/upload"));
            request.body = QByteArray(2 * 1024 * 1024, 'y');
            request.context = receiver;
            request.onUploadProgress = [calls](qint64, qint64) { ++*calls; };
            auto reply = c->send(std::move(request));
            if (!receiverLives)
                delete receiver;
            QCOMPARE(await(reply).status, 200);
            if (receiverLives) {
                QVERIFY(*calls > 0);
                delete receiver;
            } else {
                QCOMPARE(*calls, 0);
            }
        }
    }

    // A client that goes while a request of it is in flight keeps no
    // connection open: the peer sees it closed once its reply is read, without
    // the main thread having turned.
    void poolClosesWithItsClient()
    {
        KeepAlivePeer peer;
        auto c = client();
        auto reply = c->get(QStringLiteral("http://127.0.0.1:%1/info").arg(peer.port()));
        QDeadlineTimer deadline(5000);
        while (!peer.requestSeen() && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QVERIFY(peer.requestSeen());
        c.reset();
        peer.reply();
        QVERIFY2(peer.closedByClient(), "the connection stayed in the pool of a client that is gone");
        QCOMPARE(await(reply).status, 200);
    }

    // Cancelling a request after its host name failed to resolve, or after it
    // was cancelled while resolving, touches nothing that is gone.
    void cancelAfterFailedResolve()
    {
        auto c = client();
        for (const bool cancelFirst : {false, true}) {
            HttpRequest request;
            request.url = QStringLiteral("http://kvr-no-such-host.invalid:8080/info");
            request.cancel = std::make_shared<HttpCancelHandle>();
            const auto handle = request.cancel;
            auto reply = c->send(std::move(request));
            if (cancelFirst)
                handle->cancel();
            QVERIFY_THROWS_EXCEPTION(HttpError, await(reply));
            handle->cancel();
            // A later request runs after the cancel on the network thread.
            auto server = startServer(false);
            QCOMPARE(await(c->get(url(server, QStringLiteral("/info")))).status, 200);
        }
    }
};

QTEST_GUILESS_MAIN(TestNetworkThread)
#include "tst_network_thread.moc"
