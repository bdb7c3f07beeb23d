// The LAN server under hostile load: bodies, connection counts, descriptors,
// transfer codings, and senders that go away. Hostile clients are raw
// non-blocking sockets from several loopback addresses.
#include "core/identity/device_info.h"
#include "core/identity/security_context.h"
#include "core/settings/persistence_service.h"
#include "core/settings/settings_notifier.h"
#include "core/util/file_limit.h"
#include "nearby/api_route.h"
#include "nearby/clipboard/device_setting_notifier.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/http/http_client_set.h"
#include "nearby/server/receive_session.h"
#include "nearby/server/server_notifier.h"
#include "nearby/server/server_state.h"
#include "nearby/transfer/cross_file.h"
#include "support/await_future.h"
#include "support/process_state.h"
#include "support/raw_connection.h"
#include "support/test_env.h"
#include "support/wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <deque>
#include <set>
#include <thread>
#include <vector>

using namespace kvr;
using kvr::test::answerEnd;
using kvr::test::await;
using kvr::test::connectFrom;
using kvr::test::waitUntil;

namespace {

int openDescriptors() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot).size()); }

// One raw connection: what it sends (a head, then `bodySize` bytes of a
// shared pattern, plain or in 64 KiB chunks) and the status it got.
struct RawClient {
    int fd = -1;
    QByteArray head;
    qint64 bodySize = 0;
    bool chunked = false;
    qint64 sent = 0; // of the body
    qsizetype headSent = 0;
    QByteArray received;
    bool done = false;     // a status arrived, or the connection ended
    bool keepOpen = false; // once answered, it keeps its connection (until it goes)

    ~RawClient() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    int status() const { return received.startsWith("HTTP/1.1 ") ? received.mid(9, 3).toInt() : 0; }
};

const QByteArray &pattern()
{
    static const QByteArray block(1 << 20, 'p');
    return block;
}

QByteArray sourceAddress(int i) { return "127.0.0." + QByteArray::number(1 + i % 250); }

// Moves a share of what each client still has to send and reads what came
// back. Each client sends at most a share per call, as independent senders
// would: one whose bytes the server drains as fast as they come would
// otherwise keep this loop from the others for as long as it sends.
void pump(std::vector<std::unique_ptr<RawClient>> &clients)
{
    constexpr qint64 kShare = 256 * 1024;
    for (auto &c : clients) {
        if (c->done || c->fd < 0)
            continue;
        for (const qint64 from = c->sent; c->sent - from < kShare;) { // sending
            const char *data;
            qsizetype size;
            QByteArray framed;
            if (c->headSent < c->head.size()) {
                data = c->head.constData() + c->headSent;
                size = c->head.size() - c->headSent;
            } else if (c->sent < c->bodySize) {
                const qint64 piece = std::min<qint64>(c->chunked ? 64 * 1024 : pattern().size(), c->bodySize - c->sent);
                if (c->chunked) {
                    framed = QByteArray::number(piece, 16) + "\r\n" + pattern().left(piece) + "\r\n";
                    if (c->sent + piece >= c->bodySize)
                        framed += "0\r\n\r\n";
                    // A chunk goes whole or not at all, so the frame stays intact.
                    const ssize_t n = ::send(c->fd, framed.constData(), size_t(framed.size()), MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    if (n < framed.size()) { // the rest of this frame waits in the head
                        c->head = framed.mid(n);
                        c->headSent = 0;
                    }
                    c->sent += piece;
                    continue;
                }
                data = pattern().constData();
                size = qsizetype(piece);
            } else {
                break;
            }
            const ssize_t n = ::send(c->fd, data, size_t(size), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            if (c->headSent < c->head.size())
                c->headSent += n;
            else
                c->sent += n;
        }
        char buffer[4096];
        for (;;) { // receiving
            const ssize_t n = ::recv(c->fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                c->received.append(buffer, n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                c->done = true; // closed or reset
            break;
        }
        if (c->received.contains("\r\n\r\n"))
            c->done = true;
        if (c->done && !(c->keepOpen && c->status() != 0))
            c->close();
    }
}

// Runs the clients until each has a status or an end, keeping the event loop
// going; answers the largest resident size seen meanwhile.
qint64 runClients(std::vector<std::unique_ptr<RawClient>> &clients, int timeoutMs = 20000)
{
    qint64 peak = test::residentBytes();
    QDeadlineTimer deadline(timeoutMs * test::kTimeScale);
    while (!deadline.hasExpired()) {
        pump(clients);
        bool all = true;
        for (auto &c : clients)
            all = all && c->done;
        if (all)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        peak = std::max(peak, test::residentBytes());
    }
    return peak;
}

// A TLS client on a raw connection that sends and never reads.
class TlsClient {
public:
    explicit TlsClient(int fd) : m_fd(fd)
    {
        static SSL_CTX *context = SSL_CTX_new(TLS_client_method()); // verifies nothing
        m_ssl = SSL_new(context);
        SSL_set_fd(m_ssl, fd);
        SSL_set_connect_state(m_ssl);
    }
    ~TlsClient()
    {
        SSL_free(m_ssl);
        ::close(m_fd);
    }
    TlsClient(const TlsClient &) = delete;
    TlsClient &operator=(const TlsClient &) = delete;

    bool handshake()
    {
        return run([this] { return SSL_do_handshake(m_ssl); });
    }
    bool send(const QByteArray &bytes)
    {
        for (qsizetype at = 0; at < bytes.size();) {
            std::size_t n = 0;
            if (!run([&] { return SSL_write_ex(m_ssl, bytes.constData() + at, std::size_t(bytes.size() - at), &n); }))
                return false;
            at += qsizetype(n);
        }
        return true;
    }

private:
    // Runs an OpenSSL call on the non-blocking connection until it is done,
    // for a few seconds at most.
    template <class Call>
    bool run(Call call)
    {
        for (int tries = 0; tries < 100; ++tries) {
            const int r = call();
            if (r == 1)
                return true;
            const int error = SSL_get_error(m_ssl, r);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                return false;
            pollfd p{m_fd, short(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
            ::poll(&p, 1, 50);
        }
        return false;
    }

    int m_fd;
    SSL *m_ssl = nullptr;
};

// Whether the server closed or reset the connection; reads nothing.
bool endedByServer(int fd)
{
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// A client that moves a little at a time: sends what it has, then reads at
// most `readPiece` bytes per step (nothing with 0). Steps come from the
// condition of a wait, every `everyMs` milliseconds.
struct PacedClient {
    int fd = -1;
    QByteArray toSend;
    qsizetype sendPiece = 1 << 20;
    qsizetype readPiece = 0;
    int everyMs = 10;
    qsizetype sent = 0;
    QByteArray received;
    bool ended = false; // the server closed or reset it
    QElapsedTimer clock;
    qint64 nextStep = 0;

    ~PacedClient()
    {
        if (fd >= 0)
            ::close(fd);
    }
    void step()
    {
        if (!clock.isValid())
            clock.start();
        if (ended || clock.elapsed() < nextStep)
            return;
        nextStep = clock.elapsed() + everyMs;
        if (sent < toSend.size()) {
            const ssize_t n = ::send(fd, toSend.constData() + sent, size_t(std::min(sendPiece, toSend.size() - sent)),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += n;
        }
        if (readPiece > 0) {
            QByteArray piece(readPiece, Qt::Uninitialized);
            const ssize_t n = ::recv(fd, piece.data(), size_t(piece.size()), MSG_DONTWAIT);
            if (n > 0)
                received.append(piece.constData(), n);
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                ended = true;
        } else {
            ended = endedByServer(fd);
        }
    }
    // The statuses of the whole answers received so far.
    QList<int> statuses() const
    {
        QList<int> found;
        for (qsizetype at = 0;;) {
            const qsizetype headEnd = received.indexOf("\r\n\r\n", at);
            if (headEnd < 0)
                return found;
            const QByteArray head = received.mid(at, headEnd - at).toLower();
            const qsizetype field = head.indexOf("content-length:");
            const qint64 length =
                field < 0 ? 0 : head.mid(field + 15, head.indexOf("\r\n", field) - field - 15).trimmed().toLongLong();
            if (headEnd + 4 + length > received.size())
                return found;
            found << head.mid(9, 3).toInt();
            at = headEnd + 4 + length;
        }
    }
};

QByteArray requestHead(const QByteArray &path, qint64 bodySize, bool chunked, const QByteArray &extra = {})
{
    QByteArray head = "POST " + path + " HTTP/1.1\r\nHost: x\r\n" + extra;
    head += chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                    : "Content-Length: " + QByteArray::number(bodySize) + "\r\n";
    return head + "\r\n";
}

// How many bytes a paced client may have moved `ms` after it began: runs of
// so many bytes in so many milliseconds, over and over; a run of no bytes is
// a rest.
struct Pace {
    QList<QPair<qint64, int>> runs;

    qint64 allowed(qint64 ms) const
    {
        qint64 total = 0;
        for (qsizetype i = 0;; i = (i + 1) % runs.size()) {
            const auto [bytes, length] = runs.at(i);
            if (ms < length)
                return total + bytes * ms / length;
            total += bytes;
            ms -= length;
        }
    }
};

// One honest transfer: sends the first `atOnce` bytes of what it has at
// once and the rest at its sending pace, and reads at its reading pace
// (whatever comes, without one).
struct PacedTransfer {
    int fd = -1;
    QByteArray toSend;
    qsizetype atOnce = 0;
    Pace sendPace;
    Pace readPace;
    qsizetype sent = 0;
    QByteArray received;
    bool ended = false; // closed or reset
    QElapsedTimer clock;

    ~PacedTransfer()
    {
        if (fd >= 0)
            ::close(fd);
    }
    void step()
    {
        if (!clock.isValid())
            clock.start();
        if (ended)
            return;
        const qint64 ms = clock.elapsed();
        const qint64 may =
            sendPace.runs.isEmpty() ? toSend.size() : std::min<qint64>(toSend.size(), atOnce + sendPace.allowed(ms));
        while (sent < may) {
            const ssize_t n = ::send(fd, toSend.constData() + sent, size_t(may - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0)
                break;
            sent += n;
        }
        for (qint64 room = readPace.runs.isEmpty() ? (1 << 20) : readPace.allowed(ms) - received.size(); room > 0;) {
            char buffer[65536];
            const ssize_t n = ::recv(fd, buffer, size_t(std::min<qint64>(room, sizeof buffer)), MSG_DONTWAIT);
            if (n > 0) {
                received.append(buffer, n);
                room -= n;
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                ended = true;
            break;
        }
    }
    bool answered() const { return answerEnd(received) > 0; }
    int status() const { return received.startsWith("HTTP/1.1 ") ? received.mid(9, 3).toInt() : 0; }
};

// Well-behaved clients in their hundreds: keep-alive connections that ask
// for `info` every half second and read every answer, as many as `kept` at
// all times (each one the server closes is replaced at once), and
// `newcomers` more a second that stay and do the same.
class PoliteFlood {
public:
    // From 40 addresses in turn, or from `addresses` of their own
    // (127.0.5.1 and up, at most 250), each client coming back from its own.
    PoliteFlood(quint16 port, int kept, int newcomers, int addresses = 40)
        : m_port(port), m_kept(kept), m_newcomers(newcomers), m_addresses(addresses)
    {
        m_clock.start();
    }

    void step()
    {
        const qint64 now = m_clock.elapsed();
        for (auto &c : m_clients)
            look(*c, now);
        std::erase_if(m_clients, [](const auto &c) { return c->fd < 0; });
        // A kept one the server closed comes back a moment later.
        while (m_open < m_kept && (m_returns.empty() || m_returns.front().first <= now)) {
            QByteArray from;
            if (!m_returns.empty()) {
                from = m_returns.front().second;
                m_returns.pop_front();
            }
            open(now, true, from);
        }
        for (; m_newcomers > 0 && m_nextNewcomer <= now; m_nextNewcomer += 1000 / m_newcomers)
            open(now, false);
    }
    int answered() const { return m_answered; }
    int closedByServer() const { return m_closed; }
    // Of those, the ones that had been answered before (held a place).
    int closedAfterAnswer() const { return m_closedAfterAnswer; }

private:
    struct Client {
        ~Client()
        {
            if (fd >= 0)
                ::close(fd);
        }
        int fd = -1;
        QByteArray from;
        bool kept = false;
        bool asking = false;
        bool answered = false;
        qint64 nextAsk = 0;
        QByteArray received;
    };

    void open(qint64 now, bool kept, QByteArray from = {})
    {
        auto c = std::make_unique<Client>();
        const int n = m_opened++;
        if (m_addresses == 40)
            from = sourceAddress(10 + n % 40);
        else if (from.isEmpty())
            from = "127.0.5." + QByteArray::number(1 + n % m_addresses);
        c->from = from;
        c->fd = connectFrom(from.constData(), m_port);
        c->kept = kept;
        c->nextAsk = now + (kept ? m_opened % 500 : 0);
        m_open += kept;
        m_clients.push_back(std::move(c));
    }

    void look(Client &c, qint64 now)
    {
        static const QByteArray ask = "GET " + apiRouteV2Path(ApiRoute::info).toUtf8() + " HTTP/1.1\r\nHost: x\r\n\r\n";
        if (!c.asking && now >= c.nextAsk) {
            if (::send(c.fd, ask.constData(), size_t(ask.size()), MSG_NOSIGNAL | MSG_DONTWAIT) == ask.size())
                c.asking = true;
        }
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                c.received.append(buffer, n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                ::close(c.fd);
                c.fd = -1;
                ++m_closed;
                m_closedAfterAnswer += c.answered;
                if (c.kept) {
                    --m_open;
                    m_returns.push_back({now + 200, c.from});
                }
                return;
            }
            break;
        }
        if (const qsizetype end = answerEnd(c.received); end > 0) {
            c.answered = c.answered || c.received.startsWith("HTTP/1.1 200");
            c.received.remove(0, end);
            c.asking = false;
            c.nextAsk = now + 500;
            ++m_answered;
        }
    }

    quint16 m_port;
    int m_kept;
    int m_newcomers;
    int m_addresses;
    QElapsedTimer m_clock;
    std::vector<std::unique_ptr<Client>> m_clients;
    int m_open = 0;                                      // of the kept ones
    std::deque<std::pair<qint64, QByteArray>> m_returns; // when (and whence) the kept ones the server closed come back
    int m_opened = 0;
    qint64 m_nextNewcomer = 0;
    int m_answered = 0;
    int m_closed = 0;
    int m_closedAfterAnswer = 0;
};

// Paces of bodies held back: none of it; 64 KiB at once, then nothing (for
// longer than a holder keeps its connection); a steady trickle.
Pace withheld() { return Pace{{{0, 1000}}}; }
Pace trickled() { return Pace{{{64 << 10, 1}, {0, 60000}}}; }
Pace steady(qint64 bytesPerSecond) { return Pace{{{bytesPerSecond, 1000}}}; }

// The `i`th of many loopback addresses, 250 to a block from 127.0.`block`.1.
QByteArray spreadAddress(int block, int i)
{
    return "127.0." + QByteArray::number(block + i / 250) + "." + QByteArray::number(1 + i % 250);
}

// Connections that send a request's header and then hold its body back:
// send none of it, or some at their pace, never the whole of it. As many as
// `kept` at all times from `addresses` addresses (from 127.0.3.1): each the
// server closed or refused comes back a moment later, and each is opened
// anew every 9 s, before its body's deadline (10 s); `staggered`, the first
// ones are opened anew at times spread over those 9 s (as if they had come
// one after another), not all at once.
class BodyHolders {
public:
    BodyHolders(quint16 port, int kept, int addresses, Pace pace, bool staggered = false)
        : m_port(port), m_kept(kept), m_addresses(addresses), m_pace(std::move(pace)), m_staggered(staggered)
    {
        const QByteArray head = "POST " + apiRouteV2Path(ApiRoute::directMessage).toUtf8() +
            " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(messageBodyLimit) + "\r\n\r\n";
        m_headSize = head.size();
        m_request = head + QByteArray(messageBodyLimit, 'b');
        m_clock.start();
    }

    void step()
    {
        const qint64 now = m_clock.elapsed();
        for (auto &c : m_holders) {
            c.transfer->step();
            if (c.transfer->ended || c.transfer->answered()) {
                ++m_closed;
                c.transfer.reset();
                m_returns.insert(now + 200);
            } else if (now - c.opened >= 9000) {
                c.transfer.reset();
                m_returns.insert(now);
            }
        }
        std::erase_if(m_holders, [](const Holder &c) { return !c.transfer; });
        while (int(m_holders.size()) < m_kept &&
               (m_opened < m_kept || (!m_returns.empty() && *m_returns.begin() <= now))) {
            if (m_opened >= m_kept)
                m_returns.erase(m_returns.begin());
            Holder c;
            c.opened = m_staggered && m_opened < m_kept ? now - 9000 * m_opened / m_kept : now;
            c.transfer = std::make_unique<PacedTransfer>();
            c.transfer->fd = connectFrom(spreadAddress(3, m_opened++ % m_addresses).constData(), m_port);
            c.transfer->toSend = m_request;
            c.transfer->atOnce = m_headSize;
            c.transfer->sendPace = m_pace;
            m_holders.push_back(std::move(c));
        }
    }
    // Closed or refused by the server so far.
    int closedByServer() const { return m_closed; }

private:
    struct Holder {
        qint64 opened = 0;
        std::unique_ptr<PacedTransfer> transfer;
    };

    quint16 m_port;
    int m_kept;
    int m_addresses;
    Pace m_pace;
    bool m_staggered;
    QByteArray m_request;
    qsizetype m_headSize = 0;
    QElapsedTimer m_clock;
    std::vector<Holder> m_holders;
    std::multiset<qint64> m_returns; // when those the server closed, or that were opened anew, come back
    int m_opened = 0;
    int m_closed = 0;
};

// A cheap flood: `perSecond` new connections a second from `addresses`
// addresses (from 127.0.3.1), each sending nothing, or a request's header
// (a body announced and never sent) and nothing more, at most `keptOpen` of
// them open at once (the oldest is reset as a new one comes). It never reads.
class ConnectionFlood {
public:
    ConnectionFlood(quint16 port, int perSecond, int addresses, int keptOpen, bool header)
        : m_port(port), m_perSecond(perSecond), m_addresses(addresses), m_keptOpen(keptOpen)
    {
        if (header)
            m_head = "POST " + apiRouteV2Path(ApiRoute::directMessage).toUtf8() +
                " HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n";
        m_clock.start();
    }
    ~ConnectionFlood()
    {
        for (int fd : m_open)
            reset(fd);
    }

    void step()
    {
        for (const qint64 now = m_clock.elapsed(); m_opened * 1000 < now * m_perSecond;) {
            const int fd = connectFrom(spreadAddress(3, int(m_opened++ % m_addresses)).constData(), m_port);
            if (fd < 0)
                break; // out of descriptors for now
            m_open.push_back(fd);
            if (!m_head.isEmpty())
                m_unsent.push_back(fd);
        }
        // A header goes as soon as its connection is up.
        std::erase_if(m_unsent, [this](int fd) {
            return ::send(fd, m_head.constData(), size_t(m_head.size()), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0 ||
                (errno != EAGAIN && errno != ENOTCONN);
        });
        while (int(m_open.size()) > m_keptOpen) {
            std::erase(m_unsent, m_open.front());
            reset(m_open.front());
            m_open.pop_front();
        }
    }
    int opened() const { return m_opened; }

private:
    static void reset(int fd)
    {
        const linger now{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        ::close(fd);
    }

    quint16 m_port;
    int m_perSecond;
    int m_addresses;
    int m_keptOpen;
    QByteArray m_head;
    QElapsedTimer m_clock;
    std::deque<int> m_open;
    std::vector<int> m_unsent;
    qint64 m_opened = 0;
};

// GET /slow answers "slow" `delayMs` after it came (while `context` lives).
void answerSlowly(HttpRouter &router, QObject &context, int delayMs)
{
    router.get(QStringLiteral("/slow"), [&context, delayMs](const HttpServerRequest &) {
        auto answer = std::make_shared<QPromise<HttpServerResponse>>();
        answer->start();
        QTimer::singleShot(delayMs, &context, [answer] {
            answer->addResult(HttpServerResponse::text(200, "slow"));
            answer->finish();
        });
        return answer->future();
    });
}

} // namespace

class TestServerLimits : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> m_home;
    std::unique_ptr<QTemporaryDir> m_inbox;
    std::unique_ptr<Container> m_container;
    quint16 m_port = 0;

    Container &c() { return *m_container; }
    ServerNotifier &server() { return c().read(serverProvider); }
    std::optional<ReceiveSessionState> session() { return server().state() ? server().state()->session : std::nullopt; }
    static QByteArray path(ApiRoute route) { return apiRouteV2Path(route).toUtf8(); }

    void startServer()
    {
        const auto state = await(server().startServer(QStringLiteral("Host"), false, 0));
        QVERIFY(state);
        m_port = quint16(state->port);
    }

    static QByteArray offer(qint64 size = 3)
    {
        const QJsonObject file{
            {"id", "f1"}, {"fileName", "one.bin"}, {"size", size}, {"fileType", "application/octet-stream"}};
        const QJsonObject info{{"alias", "Sender"},       {"version", "2.0"},           {"deviceModel", "Linux"},
                               {"deviceType", "desktop"}, {"fingerprint", "FP-SENDER"}, {"port", 9},
                               {"protocol", "http"},      {"download", false}};
        return QJsonDocument(QJsonObject{{"info", info}, {"files", QJsonObject{{"f1", file}}}})
            .toJson(QJsonDocument::Compact);
    }

    // A complete offer on a raw connection from the address.
    std::unique_ptr<RawClient> rawOffer(const char *source)
    {
        auto client = std::make_unique<RawClient>();
        client->fd = connectFrom(source, m_port);
        const QByteArray body = offer();
        client->head = requestHead(path(ApiRoute::prepareUpload), body.size(), false) + body;
        return client;
    }

    // A request from a fresh address must still be served.
    int infoStatusFrom(const char *source)
    {
        std::vector<std::unique_ptr<RawClient>> one;
        one.push_back(std::make_unique<RawClient>());
        one.back()->fd = connectFrom(source, m_port);
        one.back()->head = "GET " + path(ApiRoute::info) + " HTTP/1.1\r\nHost: x\r\n\r\n";
        runClients(one, 5000);
        return one.back()->status();
    }

    // Makes the device at the address one this device keeps: allowed to
    // sync its clipboard, which this device takes.
    void keepDevice(const QString &did, const QString &ip)
    {
        Device device;
        device.did = did;
        device.ip = ip;
        device.port = 9;
        device.version = QStringLiteral("2.0");
        device.fingerprint = QStringLiteral("FP-") + did;
        await(c().read(nearbyDevicesProvider).registerDevice(device, NearbyDevicesNotifier::Source::announcement));
        await(c().read(deviceSettingProvider).enableDeviceSyncClipboard(did, true));
        c().read(settingsProvider).setAutoSyncClipboard(true);
    }

    // A browser at the address asks for web send and the person accepts it.
    void acceptBrowser(const char *source)
    {
        await(server().initializeWebSend({}));
        std::vector<std::unique_ptr<RawClient>> asking;
        asking.push_back(std::make_unique<RawClient>());
        asking.back()->fd = connectFrom(source, m_port);
        asking.back()->head = "POST /api/corvane/v2/prepare-download HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
        QVERIFY(waitUntil([&] {
            pump(asking);
            const auto &state = server().state();
            return state && state->webSendState && !state->webSendState->sessions.isEmpty();
        }));
        server().acceptWebSendRequest(server().state()->webSendState->sessions.keys().first());
        runClients(asking, 5000);
        QCOMPARE(asking.back()->status(), 200);
    }

    // A kept device's clipboard, on a connection of its own.
    static QByteArray clipboardRequest(const QString &did)
    {
        static int sent = 0;
        const QJsonObject clip{{"id", QStringLiteral("c%1").arg(++sent)},
                               {"messageType", 2},
                               {"data", QString::fromLatin1(QByteArray("clip").toBase64())},
                               {"senderAlias", "Phone"},
                               {"senderDeviceId", did},
                               {"receiverAlias", "Host"},
                               {"receiverDeviceId", "did-host"},
                               {"status", 0},
                               {"timestamp", "2025-05-01T10:00:00.000"},
                               {"base64Encoded", true}};
        const QByteArray body = QJsonDocument(clip).toJson(QJsonDocument::Compact);
        return requestHead(path(ApiRoute::syncClipboard), body.size(), false, "Connection: close\r\n") + body;
    }

private slots:
    void initTestCase()
    {
        PersistenceService::resetForTests();
        m_home = std::make_unique<test::IsolatedHome>();
        raiseOpenFileLimit();       // as the application does at start
        ::signal(SIGPIPE, SIG_IGN); // a raw client may write into a connection the server closed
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
    }

    void cleanup()
    {
        await(server().stopServer());
        m_container.reset();
        PersistenceService::resetForTests();
    }

    // Many connections at once (as many as strangers may hold: the server
    // keeps the rest for known devices), each with a body for a buffered
    // route: every one gets the route's answer without the process taking the bodies'
    // size in memory, and what it took goes back when they end.
    void bodiesUnderLoad_data()
    {
        QTest::addColumn<QByteArray>("route");
        QTest::addColumn<qint64>("bodySize");
        QTest::addColumn<int>("connections");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("peakMiB"); // bound on the growth while they run
        QTest::addColumn<qint64>("keptMiB"); // bound on what stays once they are gone

        const qint64 big = 15 * 1024 * 1024;
        QTest::newRow("register, announced")
            << path(ApiRoute::register_) << big << 240 << false << 413 << qint64(120) << qint64(10);
        QTest::newRow("register, chunked")
            << path(ApiRoute::register_) << big << 240 << true << 413 << qint64(160) << qint64(10);
        QTest::newRow("connect, announced")
            << path(ApiRoute::connect) << big << 240 << false << 413 << qint64(120) << qint64(10);
        QTest::newRow("is-connect, chunked")
            << path(ApiRoute::isConnect) << big << 240 << true << 413 << qint64(160) << qint64(10);
        QTest::newRow("direct-message, announced")
            << path(ApiRoute::directMessage) << big << 240 << false << 413 << qint64(120) << qint64(10);
        // Within the message limit: read and refused as no message, holding
        // no more than about two copies of the bodies at once.
        QTest::newRow("direct-message, 900 KiB")
            << path(ApiRoute::directMessage) << qint64(900 * 1024) << 100 << false << 500 << qint64(200) << qint64(10);
        // Offers are read side by side, within the budget of all buffered
        // bodies: over it the largest being read is refused (503). Those read
        // whole are found to be no offer. What the bodies took goes back to
        // the system as they are freed.
        QTest::newRow("prepare-upload") << path(ApiRoute::prepareUpload) << big << 240 << false << 503 << qint64(160)
                                        << qint64(40);
        QTest::newRow("prepare-upload, chunked")
            << path(ApiRoute::prepareUpload) << big << 240 << true << 503 << qint64(160) << qint64(40);
    }
    void bodiesUnderLoad()
    {
        QFETCH(QByteArray, route);
        QFETCH(qint64, bodySize);
        QFETCH(int, connections);
        QFETCH(bool, chunked);
        QFETCH(int, status);
        QFETCH(qint64, peakMiB);
        QFETCH(qint64, keptMiB);
        startServer();
        QTest::qWait(1500); // let earlier memory settle
        const qint64 before = test::residentBytes();

        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < connections; ++i) {
            auto client = std::make_unique<RawClient>();
            client->fd = connectFrom(sourceAddress(i % 10).constData(), m_port);
            QVERIFY(client->fd >= 0);
            client->head = requestHead(route, bodySize, chunked);
            client->bodySize = bodySize;
            client->chunked = chunked;
            clients.push_back(std::move(client));
        }
        const qint64 peak = runClients(clients, 60000);
        QMap<int, int> statuses;
        for (auto &client : clients)
            ++statuses[client->status()];
        // An offer that was read whole is found to be no offer.
        if (route == path(ApiRoute::prepareUpload))
            statuses.remove(400);
        QVERIFY2(statuses.keys() == QList<int>{status}, qPrintable(QDebug::toString(statuses)));
        // Once they are gone, so is most of what they took.
        clients.clear();
        QTest::qWait(2000);
        const qint64 after = test::residentBytes();
        qInfo("resident before %lld MiB, peak +%lld MiB, after +%lld MiB", before >> 20, (peak - before) >> 20,
              (after - before) >> 20);
        if (!test::kSanitized) { // a sanitizer keeps freed memory on purpose
            QVERIFY2(peak - before < peakMiB << 20, "grew too much");
            // Freed buffers stay with the allocator unless the server hands
            // them back: without that, the bodies' memory stays resident.
            QVERIFY2(after - before < keptMiB << 20, "kept too much");
        }
        QCOMPARE(infoStatusFrom("127.0.0.1"), 200);
    }

    // Whatever other connections hold (idle ones, half headers, kept-alive
    // ones, requests sent ahead whose answers they never read, from few
    // addresses or many, over HTTP or HTTPS), a peer's new connection is
    // served, its info and its offers alike: the one that waited longest on
    // its peer makes room. Those that never read get no more than a few
    // answers made for them, and close once these stand still for the write
    // stall time-out.
    void aPeerIsServedWhateverOthersHold_data()
    {
        QTest::addColumn<bool>("https");
        QTest::addColumn<QByteArray>("hold"); // what each held connection sends (after its handshake), and then nothing
        QTest::addColumn<int>("addresses");
        const QByteArray halfHeader = "GET " + path(ApiRoute::info) + " HTTP/1.1\r\nHost: x\r\nX-Slow: ";
        const QByteArray keptAlive = "GET " + path(ApiRoute::info) + " HTTP/1.1\r\nHost: x\r\n\r\n";
        const QByteArray sentAhead = keptAlive.repeated(400);
        QTest::newRow("http, requests sent ahead, never read, 40 addresses") << false << sentAhead << 40;
        QTest::newRow("https, requests sent ahead, never read, 40 addresses") << true << sentAhead << 40;
        QTest::newRow("http, silent, 10 addresses") << false << QByteArray() << 10;
        QTest::newRow("http, silent, 300 addresses") << false << QByteArray() << 300;
        QTest::newRow("http, half headers") << false << halfHeader << 10;
        QTest::newRow("http, kept alive") << false << keptAlive << 10;
        QTest::newRow("https, no handshake, 10 addresses") << true << QByteArray() << 10;
        QTest::newRow("https, no handshake, 300 addresses") << true << QByteArray() << 300;
    }
    void aPeerIsServedWhateverOthersHold()
    {
        QFETCH(bool, https);
        QFETCH(QByteArray, hold);
        QFETCH(int, addresses);
        const auto started = await(server().startServer(QStringLiteral("Host"), https, 0));
        QVERIFY(started);
        m_port = quint16(started->port);

        // Each sends what it holds with, once, and never reads. Over HTTPS
        // one that holds something completes its handshake first.
        std::vector<std::unique_ptr<RawClient>> held;
        std::vector<std::unique_ptr<TlsClient>> heldTls;
        const auto holdMore = [&](int count) {
            for (int i = 0; i < count; ++i) {
                const QByteArray source = spreadAddress(1, int(held.size() + heldTls.size()) % addresses);
                auto client = std::make_unique<RawClient>();
                client->fd = connectFrom(source.constData(), m_port, 4096);
                QVERIFY(client->fd >= 0);
                if (!hold.isEmpty() && https) {
                    // Made room for by a later one meanwhile, maybe: it then holds nothing.
                    auto tls = std::make_unique<TlsClient>(std::exchange(client->fd, -1));
                    if (tls->handshake())
                        tls->send(hold);
                    heldTls.push_back(std::move(tls));
                    QCoreApplication::processEvents();
                    continue;
                }
                if (!hold.isEmpty()) {
                    pollfd p{client->fd, POLLOUT, 0};
                    ::poll(&p, 1, 1000);
                    QCOMPARE(::send(client->fd, hold.constData(), size_t(hold.size()), MSG_NOSIGNAL),
                             ssize_t(hold.size()));
                }
                held.push_back(std::move(client));
                // Their requests reach the handlers meanwhile, as they would
                // while the application runs.
                QCoreApplication::processEvents();
            }
        };
        holdMore(300);
        if (hold.count("\r\n\r\n") > 1) { // their answers wait unread in the server's connections
            QVERIFY(waitUntil([&] { return test::serverSocketsWithOutput(m_port) >= 200; }));
            QVERIFY(test::waitForPostedCalls());
        } else
            QTest::qWait(300);
        const auto identity = generateSecurityContext();
        const QString base = QStringLiteral("%1://127.0.0.1:%2").arg(https ? "https" : "http").arg(m_port);
        for (int probe = 0; probe < 20; ++probe) {
            // A fresh client each time: a new connection, as a peer's first request.
            const auto client =
                createLanHttpClient(std::chrono::seconds(2), identity, nullptr, std::chrono::seconds(2));
            int status = 0;
            try {
                status = await(client->get(base + apiRouteV2Path(ApiRoute::info))).status;
            } catch (const HttpError &e) {
                QFAIL(qPrintable(QStringLiteral("probe %1: %2 %3").arg(probe).arg(e.message()).arg(e.status())));
            }
            QCOMPARE(status, 200);
            if (probe % 5 == 4) {
                // An offer reaches the user, who declines it.
                auto answer = client->postJson(base + apiRouteV2Path(ApiRoute::prepareUpload),
                                               QJsonDocument::fromJson(offer()).object());
                QVERIFY(waitUntil(
                    [&] { return answer.isFinished() || (session() && session()->status == SessionStatus::waiting); }));
                server().declineFileRequest();
                try {
                    await(answer);
                    QFAIL("a declined offer was answered as accepted");
                } catch (const HttpError &e) {
                    QVERIFY2(e.status() == 403, qPrintable(QStringLiteral("offer %1: %2").arg(probe).arg(e.message())));
                }
            }
            holdMore(15); // and others keep coming
        }
        if (hold.count("\r\n\r\n") > 1) {
            // Of the requests each sent ahead, a few were answered: what
            // waits unread on any connection is a few answers' worth (an
            // `info` answer is well under 1 KiB), not what its send buffer
            // holds.
            const int flooded = test::serverSocketsWhere(
                m_port, [](const QList<QByteArray> &f) { return f[4].split(':')[0].toUInt(nullptr, 16) > 8 * 1024; });
            QCOMPARE(flooded, 0);
            // Answers that stand still close their connections after the
            // write stall time-out (10 s), however long the peers hold on.
            QVERIFY(test::serverSocketsWithOutput(m_port) > 100);
            QVERIFY(waitUntil([&] { return test::serverSocketsWithOutput(m_port) == 0; }, 15000));
        }
    }

    // A body that stands still keeps its connection until its deadline: when
    // only such connections are left, a newcomer is refused at once (503),
    // and served once they passed their deadline.
    void aBodyThatStandsStillKeepsItsPlaceUntilItsDeadline()
    {
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        config.maxConnections = 8;
        config.bodyTimeout = std::chrono::milliseconds(1500);
        HttpRouter router;
        router.get(QStringLiteral("/a"), [](const HttpServerRequest &) {
            return QtFuture::makeReadyFuture(HttpServerResponse::text(200, "a"));
        });
        router.post(QStringLiteral("/a"), [](const HttpServerRequest &) {
            return QtFuture::makeReadyFuture(HttpServerResponse::text(200, "a"));
        });
        const auto server = await(HttpServer::start(config, router));
        std::vector<std::unique_ptr<PacedTransfer>> slow;
        for (int i = 0; i < 8; ++i) {
            slow.push_back(std::make_unique<PacedTransfer>());
            slow.back()->fd = connectFrom(sourceAddress(i).constData(), server->port());
            slow.back()->toSend = requestHead("/a", 60000, false) + "{\"alias\":";
        }
        QVERIFY(waitUntil([&] {
            for (auto &c : slow)
                c->step();
            return std::all_of(slow.begin(), slow.end(), [](const auto &c) { return c->sent == c->toSend.size(); });
        }));
        QTest::qWait(300); // their headers read
        const auto ask = [&] {
            PacedTransfer probe;
            probe.fd = connectFrom("127.0.0.20", server->port());
            probe.toSend = "GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
            waitUntil([&] {
                probe.step();
                return probe.ended || probe.answered();
            });
            return probe.status();
        };
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(ask(), 503);
        QVERIFY(clock.elapsed() < 1000);
        QVERIFY(waitUntil([&] { return ask() == 200; }));
        QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
        // Each of them closes at its own deadline, not all in the same turn.
        for (auto &c : slow)
            QVERIFY(waitUntil([&] {
                c->step();
                return c->ended;
            }));
        await(server->close());
    }

    // A request's header, a kept-alive connection's next request and a
    // buffered body's next piece each have a deadline of seconds; past it
    // the connection closes.
    void deadlines_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("closesAfterMs");
        QTest::newRow("nothing") << QByteArray() << 600;
        QTest::newRow("half a header") << QByteArray("GET /x HTTP/1.1\r\nHost: x\r\n") << 600;
        QTest::newRow("kept alive") << QByteArray("GET /x HTTP/1.1\r\nHost: x\r\n\r\n") << 900;
        QTest::newRow("half a body") << QByteArray("POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n12345")
                                     << 700;
    }
    void deadlines()
    {
        QFETCH(QByteArray, sent);
        QFETCH(int, closesAfterMs);
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        config.headerTimeout = std::chrono::milliseconds(600);
        config.keepAliveTimeout = std::chrono::milliseconds(900);
        config.bodyTimeout = std::chrono::milliseconds(700);
        HttpRouter router;
        router.get(QStringLiteral("/x"), [](const HttpServerRequest &) {
            return QtFuture::makeReadyFuture(HttpServerResponse::text(200, "x"));
        });
        router.post(QStringLiteral("/x"), [](const HttpServerRequest &) {
            return QtFuture::makeReadyFuture(HttpServerResponse::text(200, "x"));
        });
        const auto plain = await(HttpServer::start(config, router));

        const int fd = connectFrom("127.0.0.1", plain->port());
        QVERIFY(fd >= 0);
        auto closeFd = qScopeGuard([fd] { ::close(fd); });
        pollfd writable{fd, POLLOUT, 0};
        QCOMPARE(::poll(&writable, 1, 1000), 1);
        QElapsedTimer timer;
        timer.start();
        if (!sent.isEmpty())
            QCOMPARE(::send(fd, sent.constData(), size_t(sent.size()), MSG_NOSIGNAL), ssize_t(sent.size()));
        // Read (an answer is not the end) until the server closes.
        while (timer.elapsed() < 5000) {
            char buffer[1024];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(elapsed >= closesAfterMs - 50 && elapsed < closesAfterMs + 1500, qPrintable(QString::number(elapsed)));
        await(plain->close());
    }

    // A peer that does not read is as idle as one that does not write: an
    // answer it leaves standing closes its connection after the write stall
    // time-out, and of the requests it sends ahead only a few are answered
    // while it takes none. One that reads slowly but steadily gets every
    // answer, however long that takes.
    void aPeerThatDoesNotReadIsClosed_data()
    {
        QTest::addColumn<int>("requests"); // sent ahead, at once
        QTest::addColumn<int>("answerKiB");
        QTest::addColumn<int>("readPiece");  // bytes read every 10 ms; 0 reads nothing
        QTest::addColumn<int>("maxHandled"); // requests the handler sees before the end
        QTest::newRow("answers sent ahead, never read") << 400 << 1 << 0 << 30;
        QTest::newRow("a large answer, never read") << 1 << 8192 << 0 << 1;
        QTest::newRow("a large answer, read slowly") << 1 << 512 << 8192 << 1;
        QTest::newRow("answers sent ahead, read slowly") << 100 << 1 << 1024 << 100;
    }
    void aPeerThatDoesNotReadIsClosed()
    {
        QFETCH(int, requests);
        QFETCH(int, answerKiB);
        QFETCH(int, readPiece);
        QFETCH(int, maxHandled);
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        config.writeStallTimeout = std::chrono::milliseconds(1000);
        int handled = 0;
        HttpRouter router;
        router.get(QStringLiteral("/a"), [&handled, answerKiB](const HttpServerRequest &) {
            ++handled;
            return QtFuture::makeReadyFuture(HttpServerResponse::text(200, QByteArray(answerKiB * 1024, 'a')));
        });
        const auto server = await(HttpServer::start(config, router));

        PacedClient client;
        client.fd = connectFrom("127.0.0.1", server->port(), 4096);
        QVERIFY(client.fd >= 0);
        client.readPiece = readPiece;
        for (int i = 0; i < requests; ++i)
            client.toSend += "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";
        if (readPiece == 0) {
            QVERIFY(waitUntil([&] {
                client.step();
                return client.ended;
            }));
            QVERIFY2(handled <= maxHandled, qPrintable(QString::number(handled)));
        } else {
            QElapsedTimer timer;
            timer.start();
            QVERIFY(waitUntil([&] {
                client.step();
                return client.ended || client.statuses().size() == requests;
            }));
            QVERIFY(!client.ended);
            QCOMPARE(client.statuses(), QList<int>(requests, 200));
            QCOMPARE(handled, requests);
            qInfo("read in %lld ms", timer.elapsed());
        }
        await(server->close());
    }

    // When the server is full, the connection that has made no progress
    // longest makes room: one whose answers stand still unread, one that
    // sent requests ahead (even while it takes every answer), or an idle
    // one, but never an upload or a download that moves, however slowly and
    // with pauses, while others keep coming; and a peer asking once is
    // served.
    void aMovingTransferKeepsItsPlace_data()
    {
        QTest::addColumn<QByteArray>("others");
        QTest::newRow("clients that send requests ahead and never read, one every 200 ms") << QByteArray("unread");
        // Each is busy with a request nearly all the time (its answer takes
        // a while), and the answers before it were taken.
        QTest::newRow("clients that send requests for slow answers ahead and take every answer, one every 200 ms")
            << QByteArray("taken");
        QTest::newRow("idle clients, each closed one replaced at once") << QByteArray("idle");
    }
    void aMovingTransferKeepsItsPlace()
    {
        QFETCH(QByteArray, others);
        const bool idle = others == "idle";
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        config.maxConnections = 12;
        config.maxConnectionsPerAddress = 12;
        HttpRouter router;
        router.get(QStringLiteral("/a"), [](const HttpServerRequest &) {
            return QtFuture::makeReadyFuture(HttpServerResponse::text(200, QByteArray(1024, 'a')));
        });
        QObject context;
        answerSlowly(router, context, 300);
        QTemporaryDir dir;
        const qint64 size = 512 * 1024;
        QFile file(dir.filePath(QStringLiteral("down.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'd'));
        file.close();
        router.get(QStringLiteral("/down"), [&file](const HttpServerRequest &) {
            HttpServerResponse response;
            response.bodyFile = file.fileName();
            return QtFuture::makeReadyFuture(response);
        });
        struct Discard : BodySink {
            void write(const char *, qsizetype) override {}
        };
        router.post(
            QStringLiteral("/up"),
            [](const HttpServerRequest &request) {
                return request.bodyStream->pipeTo(std::make_shared<Discard>()).then([](qint64 total) {
                    return HttpServerResponse::text(200, QByteArray::number(total));
                });
            },
            BodyMode::streamed);
        const auto server = await(HttpServer::start(config, router));
        const quint16 port = server->port();

        // About 3 s each: an upload sending and a download reading 16 KiB
        // every 100 ms, and nothing in between.
        PacedClient upload;
        upload.fd = connectFrom("127.0.0.2", port);
        upload.toSend = requestHead("/up", size, false) + QByteArray(size, 'u');
        upload.sendPiece = 16384;
        upload.readPiece = 4096;
        upload.everyMs = 100;
        PacedClient download;
        download.fd = connectFrom("127.0.0.3", port, 32768);
        download.toSend = "GET /down HTTP/1.1\r\nHost: x\r\n\r\n";
        download.readPiece = 16384;
        download.everyMs = 100;
        QVERIFY(upload.fd >= 0 && download.fd >= 0);

        std::vector<std::unique_ptr<PacedClient>> held;
        std::vector<std::unique_ptr<PacedClient>> probes;
        auto arrive = [&] {
            auto c = std::make_unique<PacedClient>();
            const QByteArray source = sourceAddress(10 + int(held.size()) % 40);
            if (others == "taken") {
                c->fd = connectFrom(source.constData(), port);
                c->readPiece = 65536;
                for (int i = 0; i < 100; ++i)
                    c->toSend += "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n";
            } else {
                c->fd = connectFrom(source.constData(), port, 4096);
            }
            if (others == "unread") {
                for (int i = 0; i < 100; ++i)
                    c->toSend += "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";
            }
            held.push_back(std::move(c));
        };
        QElapsedTimer clock;
        clock.start();
        qint64 nextArrival = 0, nextProbe = 300;
        QVERIFY(waitUntil([&] {
            upload.step();
            download.step();
            for (auto &c : held)
                c->step();
            for (auto &c : probes)
                c->step();
            if (idle) {
                // Forty idle ones at all times: each that was closed comes back.
                const auto open = std::count_if(held.begin(), held.end(), [](const auto &c) { return !c->ended; });
                for (auto n = open; n < 40; ++n)
                    arrive();
                std::erase_if(held, [](const auto &c) { return c->ended; });
            } else if (clock.elapsed() >= nextArrival) {
                // Each holds a place for about 2 s before newer ones push it out.
                nextArrival += 200;
                arrive();
            }
            if (clock.elapsed() >= nextProbe) {
                nextProbe += 600;
                auto probe = std::make_unique<PacedClient>();
                probe->fd = connectFrom("127.0.0.4", port);
                probe->toSend = "GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
                probe->readPiece = 65536;
                probes.push_back(std::move(probe));
            }
            const bool probesDone = std::all_of(probes.begin(), probes.end(), [](const auto &p) { return p->ended; });
            return (upload.ended || !upload.statuses().isEmpty()) &&
                (download.ended || download.received.size() >= size) && probesDone && probes.size() >= 5;
        }));
        QCOMPARE(upload.statuses(), QList<int>{200});
        QVERIFY(upload.received.endsWith("\r\n" + QByteArray::number(size)));
        QVERIFY2(download.received.size() > size && download.received.startsWith("HTTP/1.1 200"),
                 qPrintable(QString::number(download.received.size())));
        for (const auto &probe : probes)
            QCOMPARE(probe->statuses(), QList<int>{200});
        qInfo("moved in %lld ms", clock.elapsed());
        await(server->close());
    }

    // Whatever others hold, the server full all along: a flood of
    // well-behaved clients (250 kept-alive connections from 40 addresses
    // asking for info every half second and reading every answer, twenty new
    // ones a second), whose addresses each hold more than a new peer's; or
    // 264 connections from 8 addresses, each sending a header and then none
    // of its body, or 64 KiB of it, opened anew every 9 s, whose addresses
    // each hold more than their share; or the same from 264 addresses, one
    // each, where only the bodies' own deadlines make room (fair share has
    // nothing to take). An honest transfer that rests keeps its connection
    // and ends well, and meanwhile a new peer's info, a kept device's
    // clipboard and (beside a download) the accepted browser's page are
    // answered.
    void anHonestTransferThatRestsOutlastsAFlood_data()
    {
        QTest::addColumn<QByteArray>("others");
        QTest::addColumn<QByteArray>("transfer");
        QTest::addColumn<int>("addresses"); // of the bodies held
        for (const QByteArray others : {"a polite flood", "withheld bodies", "trickled bodies"}) {
            QTest::addRow("%s, an upload at 4 MiB/s resting 1.2-3 s after every 4 MiB", others.constData())
                << others << QByteArray("upload") << 8;
            QTest::addRow("%s, a 600 kB text sent at 30-100 kB/s", others.constData())
                << others << QByteArray("message") << 8;
            QTest::addRow("%s, a web-send download read at 4 MiB/s resting 1.2-3 s after every 4 MiB",
                          others.constData())
                << others << QByteArray("download") << 8;
        }
        QTest::newRow("withheld bodies from 264 addresses, an upload at 4 MiB/s resting 1.2-3 s after every 4 MiB")
            << QByteArray("withheld bodies") << QByteArray("upload") << 264;
        QTest::newRow("trickled bodies from 264 addresses, a 600 kB text sent at 30-100 kB/s")
            << QByteArray("trickled bodies") << QByteArray("message") << 264;
    }
    void anHonestTransferThatRestsOutlastsAFlood()
    {
        QFETCH(QByteArray, others);
        QFETCH(QByteArray, transfer);
        QFETCH(int, addresses);
        startServer();
        keepDevice(QStringLiteral("did-phone"), QStringLiteral("127.0.0.6"));
        std::optional<PoliteFlood> flood;
        std::optional<BodyHolders> holders;
        if (others == "a polite flood")
            flood.emplace(m_port, 250, 20);
        else
            holders.emplace(m_port, 264, addresses, others == "withheld bodies" ? withheld() : trickled(),
                            addresses > 8);
        const auto stepOthers = [&] { flood ? flood->step() : holders->step(); };
        const auto closedByServer = [&] { return flood ? flood->closedByServer() : holders->closedByServer(); };
        QVERIFY(waitUntil([&] {
            stepOthers();
            return closedByServer() > 0; // full
        }));
        if (holders && addresses > 8) {
            // Room is made once the first bodies lag, a few seconds after
            // their headers: a request from elsewhere is answered.
            std::unique_ptr<PacedTransfer> first;
            QVERIFY(waitUntil([&] {
                stepOthers();
                if (first && first->answered() && first->status() == 200)
                    return true;
                if (!first || first->ended || first->answered()) {
                    first = std::make_unique<PacedTransfer>();
                    first->fd = connectFrom("127.0.0.9", m_port);
                    first->toSend = "GET " + path(ApiRoute::info) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
                }
                first->step();
                return false;
            }));
        }
        // One request and its answer, the others going on meanwhile.
        const auto exchange = [&](PacedTransfer &t, const std::function<bool()> &until) {
            return waitUntil([&] {
                stepOthers();
                t.step();
                return t.ended || t.answered() || (until && until());
            });
        };
        const auto answerOf = [](const PacedTransfer &t) {
            return QJsonDocument::fromJson(t.received.mid(t.received.indexOf("\r\n\r\n") + 4)).object();
        };

        const Pace resting{{{4 << 20, 1000}, {0, 1200}, {4 << 20, 1000}, {0, 3000}, {4 << 20, 1000}, {0, 2000}}};
        const qint64 size = 12 << 20;
        PacedTransfer honest;
        QTemporaryDir shared;
        if (transfer == "upload") {
            PacedTransfer offering;
            offering.fd = connectFrom("127.0.0.2", m_port);
            const QByteArray body = offer(size);
            offering.toSend = requestHead(path(ApiRoute::prepareUpload), body.size(), false) + body;
            QVERIFY(exchange(offering, [&] { return session() && session()->status == SessionStatus::waiting; }));
            server().acceptFileRequest({{"f1", "one.bin"}});
            QVERIFY(exchange(offering, {}));
            QCOMPARE(offering.status(), 200);
            const QJsonObject accepted = answerOf(offering);
            const QByteArray query = "?sessionId=" + accepted.value("sessionId").toString().toUtf8() +
                "&fileId=f1&token=" + accepted.value("files").toObject().value("f1").toString().toUtf8();
            honest.fd = connectFrom("127.0.0.2", m_port);
            honest.toSend = requestHead(path(ApiRoute::upload) + query, size, false);
            honest.atOnce = honest.toSend.size();
            honest.toSend += QByteArray(size, 'u');
            honest.sendPace = resting;
        } else if (transfer == "message") {
            const QJsonObject text{{"id", "m1"},
                                   {"messageType", 1},
                                   {"data", QString(600000, QLatin1Char('t'))},
                                   {"senderAlias", "Sender"},
                                   {"senderDeviceId", "did-sender"},
                                   {"receiverAlias", "Host"},
                                   {"receiverDeviceId", "did-host"},
                                   {"status", 0},
                                   {"timestamp", "2025-05-01T10:00:00.000"}};
            const QByteArray body = QJsonDocument(text).toJson(QJsonDocument::Compact);
            honest.fd = connectFrom("127.0.0.3", m_port);
            honest.toSend = requestHead(path(ApiRoute::directMessage), body.size(), false);
            honest.atOnce = honest.toSend.size();
            honest.toSend += body;
            honest.sendPace = Pace{{{30000, 1000}, {100000, 1000}, {60000, 1000}}};
        } else {
            QFile file(shared.filePath(QStringLiteral("down.bin")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(size));
            file.close();
            CrossFile down;
            down.name = QStringLiteral("down.bin");
            down.size = size;
            down.path = file.fileName();
            await(server().initializeWebSend({down}));
            PacedTransfer asking;
            asking.fd = connectFrom("127.0.0.4", m_port);
            asking.toSend = "POST /api/corvane/v2/prepare-download HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
            const auto browser = [&] {
                const auto &state = server().state();
                return state && state->webSendState && !state->webSendState->sessions.isEmpty()
                    ? state->webSendState->sessions.keys().first()
                    : QString();
            };
            QVERIFY(exchange(asking, [&] { return !browser().isEmpty(); }));
            server().acceptWebSendRequest(browser());
            QVERIFY(exchange(asking, {}));
            QCOMPARE(asking.status(), 200);
            const QJsonObject accepted = answerOf(asking);
            // A browser's window: a rest stops the server's sending.
            honest.fd = connectFrom("127.0.0.4", m_port, 65536);
            honest.toSend =
                "GET /api/corvane/v2/download?sessionId=" + accepted.value("sessionId").toString().toUtf8() +
                "&fileId=" + accepted.value("files").toObject().keys().first().toUtf8() +
                " HTTP/1.1\r\nHost: x\r\n\r\n";
            honest.readPace = resting;
        }

        // Meanwhile, each on a new connection: a new peer asks for info, the
        // kept device sends its clipboard, the accepted browser asks for
        // its page again.
        struct Asking {
            const char *source;
            QByteArray request;
            int everyMs;
            std::vector<std::unique_ptr<PacedTransfer>> sent;
        };
        std::vector<Asking> askers;
        askers.push_back({"127.0.0.5",
                          "GET " + path(ApiRoute::info) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                          600,
                          {}});
        askers.push_back({"127.0.0.6", clipboardRequest("did-phone"), 1000, {}});
        if (transfer == "download")
            askers.push_back({"127.0.0.4", "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 1000, {}});
        const int closedBefore = closedByServer();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(waitUntil(
            [&] {
                stepOthers();
                honest.step();
                bool allAnswered = true;
                for (Asking &a : askers) {
                    for (auto &probe : a.sent) {
                        probe->step();
                        allAnswered = allAnswered && (probe->ended || probe->answered());
                    }
                    if (clock.elapsed() >= a.everyMs * qint64(a.sent.size())) {
                        auto probe = std::make_unique<PacedTransfer>();
                        probe->fd = connectFrom(a.source, m_port);
                        probe->toSend = a.request;
                        a.sent.push_back(std::move(probe));
                        allAnswered = false;
                    }
                }
                return (honest.ended || honest.answered()) && allAnswered;
            },
            60000));
        qInfo("%lld ms; %d of the others' connections closed or refused meanwhile", clock.elapsed(),
              closedByServer() - closedBefore);
        QVERIFY2(
            honest.answered(),
            qPrintable(
                QStringLiteral("ended after %1 bytes sent, %2 received").arg(honest.sent).arg(honest.received.size())));
        QCOMPARE(honest.status(), 200);
        if (transfer == "upload")
            QCOMPARE(QFileInfo(m_inbox->filePath(QStringLiteral("one.bin"))).size(), size);
        if (transfer == "download")
            QCOMPARE(honest.received.size() - honest.received.indexOf("\r\n\r\n") - 4, size);
        for (const Asking &a : askers) {
            QVERIFY(a.sent.size() >= 3);
            for (const auto &probe : a.sent)
                QVERIFY2(probe->status() == 200,
                         qPrintable(QStringLiteral("%1 from %2: %3")
                                        .arg(QString::fromUtf8(a.request.left(40)))
                                        .arg(a.source)
                                        .arg(probe->status())));
        }
        // The server was full all along, making room.
        QVERIFY(closedByServer() - closedBefore > 50);
    }

    // 264 connections that hold their bodies back, each address holding as
    // many as the others, keep no one out for long: a body that stands
    // still, or comes slower than the minimum rate, makes room a few seconds
    // after its header; the address that holds the most connections yields
    // one to a newcomer whose address holds fewer; a kept device and a
    // browser the person accepted find the room kept for them at once.
    void aPeerFindsRoomBesideHeldBodies_data()
    {
        QTest::addColumn<QByteArray>("pace");
        QTest::addColumn<int>("addresses");
        QTest::addColumn<QByteArray>("who");
        QTest::addColumn<bool>("atOnce"); // served the first time it asks, else within a few seconds
        QTest::newRow("withheld bodies, 8 addresses, a new peer")
            << QByteArray("withheld") << 8 << QByteArray("peer") << true;
        QTest::newRow("bodies at 24 KiB/s, 8 addresses, a new peer")
            << QByteArray("24 KiB/s") << 8 << QByteArray("peer") << true;
        QTest::newRow("withheld bodies, 264 addresses, a new peer")
            << QByteArray("withheld") << 264 << QByteArray("peer") << false;
        QTest::newRow("bodies at 4 KiB/s, 264 addresses, a new peer")
            << QByteArray("4 KiB/s") << 264 << QByteArray("peer") << false;
        QTest::newRow("bodies at 24 KiB/s, 264 addresses, a kept device")
            << QByteArray("24 KiB/s") << 264 << QByteArray("kept device") << true;
        QTest::newRow("bodies at 24 KiB/s, 264 addresses, an accepted browser")
            << QByteArray("24 KiB/s") << 264 << QByteArray("browser") << true;
    }
    void aPeerFindsRoomBesideHeldBodies()
    {
        QFETCH(QByteArray, pace);
        QFETCH(int, addresses);
        QFETCH(QByteArray, who);
        QFETCH(bool, atOnce);
        startServer();
        QByteArray request = "GET " + path(ApiRoute::info) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        const char *source = "127.0.0.5";
        if (who == "kept device") {
            keepDevice(QStringLiteral("did-phone"), QStringLiteral("127.0.0.6"));
            source = "127.0.0.6";
            request = clipboardRequest("did-phone");
        } else if (who == "browser") {
            acceptBrowser("127.0.0.4");
            if (QTest::currentTestFailed())
                return;
            source = "127.0.0.4";
            request = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        }
        BodyHolders holders(m_port, 264, addresses,
                            pace == "withheld"      ? withheld()
                                : pace == "4 KiB/s" ? steady(4 << 10)
                                                    : steady(24 << 10));
        QVERIFY(waitUntil([&] {
            holders.step();
            return holders.closedByServer() > 0; // full
        }));
        QElapsedTimer clock;
        clock.start();
        // Asks on a new connection, the holders going on meanwhile.
        const auto ask = [&] {
            PacedTransfer probe;
            probe.fd = connectFrom(source, m_port);
            probe.toSend = request;
            waitUntil([&] {
                holders.step();
                probe.step();
                return probe.ended || probe.answered();
            });
            return probe.status();
        };
        int asked = 1;
        for (int status = ask(); status != 200; status = ask(), ++asked) {
            QVERIFY2(!atOnce, qPrintable(QString::number(status)));
            QVERIFY2(clock.elapsed() < 7000, qPrintable(QString::number(status)));
            QElapsedTimer pause;
            pause.start();
            waitUntil([&] {
                holders.step();
                return pause.elapsed() >= 250;
            });
        }
        qInfo("served after %lld ms, %d asks; %d of the holders' connections closed or refused", clock.elapsed(), asked,
              holders.closedByServer());
    }

    // A cheap flood of new connections, 600 a second, that send nothing or a
    // request's header and nothing more, from few addresses or many, kept
    // open up to 1,500: what a newcomer costs the server does not grow with
    // what it holds, so the flood does not take the network thread, and
    // meanwhile a new peer's info, a kept device's clipboard and the
    // accepted browser's page are each answered, every time.
    void aPeerIsAnsweredBesideAFastFlood_data()
    {
        QTest::addColumn<bool>("header");
        QTest::addColumn<int>("addresses");
        QTest::newRow("nothing sent, 8 addresses") << false << 8;
        QTest::newRow("nothing sent, 250 addresses") << false << 250;
        QTest::newRow("a header and nothing more, 8 addresses") << true << 8;
        QTest::newRow("a header and nothing more, 250 addresses") << true << 250;
    }
    void aPeerIsAnsweredBesideAFastFlood()
    {
        QFETCH(bool, header);
        QFETCH(int, addresses);
        startServer();
        keepDevice(QStringLiteral("did-phone"), QStringLiteral("127.0.0.6"));
        acceptBrowser("127.0.0.4");
        if (QTest::currentTestFailed())
            return;
        ConnectionFlood flood(m_port, 600, addresses, 1500, header);
        QVERIFY(waitUntil([&] {
            flood.step();
            return flood.opened() >= 600; // a second of it: the server is full
        }));
        struct Asking {
            const char *source;
            QByteArray request;
            int everyMs;
            std::vector<std::unique_ptr<PacedTransfer>> sent;
        };
        std::vector<Asking> askers;
        askers.push_back({"127.0.0.5",
                          "GET " + path(ApiRoute::info) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                          500,
                          {}});
        askers.push_back({"127.0.0.6", clipboardRequest("did-phone"), 1000, {}});
        askers.push_back({"127.0.0.4", "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 1000, {}});
        QElapsedTimer clock;
        clock.start();
        QVERIFY(waitUntil(
            [&] {
                flood.step();
                bool allAnswered = true;
                for (Asking &a : askers) {
                    for (auto &probe : a.sent) {
                        probe->step();
                        allAnswered = allAnswered && (probe->ended || probe->answered());
                    }
                    if (clock.elapsed() < 5000 && clock.elapsed() >= a.everyMs * qint64(a.sent.size())) {
                        auto probe = std::make_unique<PacedTransfer>();
                        probe->fd = connectFrom(a.source, m_port);
                        probe->toSend = a.request;
                        a.sent.push_back(std::move(probe));
                        allAnswered = false;
                    }
                }
                return clock.elapsed() >= 5000 && allAnswered;
            },
            60000));
        qInfo("%d connections opened in all", flood.opened());
        for (const Asking &a : askers) {
            QVERIFY(a.sent.size() >= 5);
            for (const auto &probe : a.sent)
                QVERIFY2(probe->status() == 200,
                         qPrintable(QStringLiteral("%1 from %2: %3")
                                        .arg(QString::fromUtf8(a.request.left(40)))
                                        .arg(a.source)
                                        .arg(probe->status())));
        }
    }

    // An offer takes the receive session only once its body has arrived
    // whole: one whose body is slow or never comes blocks no other sender.
    void aSlowOfferBlocksNoOne_data()
    {
        QTest::addColumn<QByteArray>("sent");
        const QByteArray body = offer();
        QTest::newRow("announced, nothing sent") << requestHead(path(ApiRoute::prepareUpload), body.size(), false);
        QTest::newRow("half sent") << requestHead(path(ApiRoute::prepareUpload), body.size(), false) + body.left(20);
        QTest::newRow("chunked, never ends")
            << requestHead(path(ApiRoute::prepareUpload), 0, true) + "14\r\n" + body.left(20) + "\r\n";
        QTest::newRow("announced large, nothing sent") << requestHead(path(ApiRoute::prepareUpload), 15 << 20, false);
    }
    void aSlowOfferBlocksNoOne()
    {
        QFETCH(QByteArray, sent);
        startServer();
        std::vector<std::unique_ptr<RawClient>> slow;
        for (int i = 0; i < 4; ++i) {
            slow.push_back(std::make_unique<RawClient>());
            slow.back()->fd = connectFrom("127.0.0.3", m_port);
            slow.back()->head = sent;
        }
        pump(slow);
        QTest::qWait(300);
        std::vector<std::unique_ptr<RawClient>> next;
        next.push_back(rawOffer("127.0.0.5"));
        QVERIFY(waitUntil(
            [&] {
                pump(next);
                pump(slow);
                return next.back()->done || (session() && session()->status == SessionStatus::waiting);
            },
            3000));
        QVERIFY2(!next.back()->done, next.back()->received.constData());
        QCOMPARE(session()->sender.ip, QStringLiteral("127.0.0.5"));
        server().declineFileRequest();
        runClients(next, 5000);
        QCOMPARE(next.back()->status(), 403);
    }

    // Refusals reach a client that sends its whole request before it reads:
    // the server answers, then reads and discards what still comes before it
    // closes, where closing at once would reset the connection under the
    // client's writes.
    void refusalsCanBeRead_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray body(8 << 20, 'x');
        QByteArray chunked;
        for (int i = 0; i < 128; ++i)
            chunked += "10000\r\n" + QByteArray(0x10000, 'x') + "\r\n";
        chunked += "0\r\n\r\n";
        QTest::newRow("413, announced") << requestHead(path(ApiRoute::register_), body.size(), false) + body << 413;
        QTest::newRow("413, chunked") << requestHead(path(ApiRoute::register_), 0, true) + chunked << 413;
        QTest::newRow("chunk size overflow")
            << requestHead(path(ApiRoute::register_), 0, true) + "FFFFFFFFFFFFFFFFFFFFFF\r\n" + body << 400;
        QTest::newRow("chunked GET with a body") << "GET " + path(ApiRoute::info) +
                " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"
                                                 << 200;
        QTest::newRow("chunked GET with a large body")
            << "GET " + path(ApiRoute::info) + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked
            << 413;
        QTest::newRow("unknown route with a body") << requestHead("/nowhere", body.size(), false) + body << 404;
        QTest::newRow("malformed header") << "GET / HTTP/1.1\r\nNo colon here\r\n\r\n" + body << 400;
        QTest::newRow("header too large")
            << "GET / HTTP/1.1\r\nX-Big: " + QByteArray(100 << 10, 'h') + "\r\n\r\n" + body << 431;
        QTest::newRow("another coding") << "POST " + path(ApiRoute::register_) +
                " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n" +
                body << 501;
    }
    void refusalsCanBeRead()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        startServer();
        // Writes everything first (blocking), then reads to the end.
        const int fd = connectFrom("127.0.0.1", m_port);
        QVERIFY(fd >= 0);
        QVERIFY(waitUntil([fd] {
            pollfd p{fd, POLLOUT, 0};
            return ::poll(&p, 1, 0) == 1;
        }));
        ::fcntl(fd, F_SETFL, 0);
        timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        auto closeFd = qScopeGuard([fd] { ::close(fd); });
        // Another thread writes, then reads, while this one keeps the event
        // loop (and so the handlers) going.
        std::atomic<qint64> written = 0;
        std::atomic<bool> finished = false;
        QByteArray answer;
        int end = -1;
        std::thread client([&] {
            while (written < request.size()) {
                const ssize_t n =
                    ::send(fd, request.constData() + written, size_t(request.size() - written), MSG_NOSIGNAL);
                if (n <= 0) {
                    end = errno;
                    finished = true;
                    return;
                }
                written += n;
            }
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    end = n == 0 ? 0 : errno;
                    break;
                }
                answer.append(buffer, n);
            }
            finished = true;
        });
        QDeadlineTimer deadline(20000);
        while (!finished && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!finished)
            ::shutdown(fd, SHUT_RDWR);
        client.join();
        QVERIFY2(
            written.load() == request.size(),
            qPrintable(
                QStringLiteral("cut off after %1 of %2 bytes (%3)").arg(written.load()).arg(request.size()).arg(end)));
        QCOMPARE(answer.mid(9, 3).toInt(), status);
        QCOMPARE(end, 0); // an orderly end, not a reset
    }

    // A device the person knows keeps its connections in the reserve however
    // they came in: admitted while the server still had room, before any
    // newcomer asked, its uploads are never closed for fair share when
    // strangers fill the server afterwards with requests being worked on,
    // though its address holds more than any stranger's.
    void aKnownAddressKeepsItsPlaceHoweverItCameIn()
    {
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        config.maxConnections = 16;
        config.maxConnectionsPerAddress = 16;
        config.reservedConnections = 4;
        config.knownAddress = [](const QString &ip) { return ip == QStringLiteral("127.0.0.6"); };
        struct Discard : BodySink {
            void write(const char *, qsizetype) override {}
        };
        HttpRouter router;
        router.post(
            QStringLiteral("/up"),
            [](const HttpServerRequest &request) {
                return request.bodyStream->pipeTo(std::make_shared<Discard>()).then([](qint64 total) {
                    return HttpServerResponse::text(200, QByteArray::number(total));
                });
            },
            BodyMode::streamed);
        QObject context;
        router.get(QStringLiteral("/slow"), [&context](const HttpServerRequest &) {
            auto answer = std::make_shared<QPromise<HttpServerResponse>>();
            answer->start();
            QTimer::singleShot(10000, &context, [answer] {
                answer->addResult(HttpServerResponse::text(200, "slow"));
                answer->finish();
            });
            return answer->future();
        });
        const auto server = await(HttpServer::start(config, router));
        const qint64 size = 384 * 1024;
        std::vector<std::unique_ptr<PacedClient>> uploads;
        for (int i = 0; i < 3; ++i) {
            auto upload = std::make_unique<PacedClient>();
            upload->fd = connectFrom("127.0.0.6", server->port());
            upload->toSend = requestHead("/up", size, false) + QByteArray(size, 'u');
            upload->sendPiece = 16384;
            upload->readPiece = 4096;
            upload->everyMs = 100;
            uploads.push_back(std::move(upload));
        }
        const auto moving = [&] {
            for (auto &upload : uploads)
                upload->step();
            return std::all_of(uploads.begin(), uploads.end(), [](const auto &u) { return u->sent > 65536; });
        };
        QVERIFY(waitUntil(moving));
        // Strangers, one address each, come every 50 ms and ask for what
        // takes long.
        std::vector<std::unique_ptr<PacedClient>> strangers;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(waitUntil([&] {
            moving();
            for (auto &s : strangers)
                s->step();
            if (clock.elapsed() >= 50 * qint64(strangers.size())) {
                strangers.push_back(std::make_unique<PacedClient>());
                strangers.back()->fd = connectFrom(spreadAddress(3, int(strangers.size())).constData(), server->port());
                strangers.back()->toSend = "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n";
            }
            return std::all_of(uploads.begin(), uploads.end(),
                               [](const auto &u) { return u->ended || !u->statuses().isEmpty(); });
        }));
        QVERIFY(strangers.size() > 20);
        for (const auto &upload : uploads) {
            QCOMPARE(upload->statuses(), QList<int>{200});
            QVERIFY(upload->received.endsWith("\r\n" + QByteArray::number(size)));
        }
        await(server->close());
    }

    // A newcomer that waits for room gets the first room made, before any
    // that came after it: newcomers that keep coming (connections that send
    // nothing, one every 10 ms) do not take the places that free while it
    // waits (those held pass their first moment one by one), and it is
    // answered as soon as the first of those passes its moment, well before
    // its wait runs out (4 s).
    void aWaitingNewcomerTakesTheFirstRoom()
    {
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        config.maxConnections = 4;
        config.maxConnectionsPerAddress = 4;
        HttpRouter router;
        router.get(QStringLiteral("/a"), [](const HttpServerRequest &) {
            return QtFuture::makeReadyFuture(HttpServerResponse::text(200, "a"));
        });
        const auto server = await(HttpServer::start(config, router));
        std::vector<int> silent;
        auto closeSilent = qScopeGuard([&] {
            for (int fd : silent)
                ::close(fd);
        });
        const auto comeSilent = [&] {
            silent.push_back(connectFrom(spreadAddress(3, int(silent.size())).constData(), server->port()));
        };
        // Four take every place, 200 ms apart.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(waitUntil([&] {
            if (clock.elapsed() >= 200 * qint64(silent.size()))
                comeSilent();
            return silent.size() == 4;
        }));
        QVERIFY(waitUntil([&] { return clock.elapsed() >= 650; }));
        PacedTransfer waiting;
        waiting.fd = connectFrom("127.0.0.20", server->port());
        waiting.toSend = "GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        QElapsedTimer took;
        took.start();
        std::size_t before = silent.size();
        QVERIFY(waitUntil([&] {
            waiting.step();
            if (took.elapsed() >= 10 * qint64(silent.size() - before))
                comeSilent();
            return waiting.ended || waiting.answered();
        }));
        QCOMPARE(waiting.status(), 200);
        QVERIFY2(took.elapsed() < 3000, qPrintable(QStringLiteral("answered after %1 ms").arg(took.elapsed())));
        qInfo("answered after %lld ms, %zu others came meanwhile", took.elapsed(), silent.size() - before);
        await(server->close());
    }

    // A newcomer that waits for room is let in as soon as a connection ends,
    // not when a timer next looks: every place is held by a request a
    // handler works on (none passes a moment or lags, so no timer would let
    // it in before its wait runs out), and as the first of them is answered
    // and its connection closes, the newcomer is answered.
    void aWaitingNewcomerIsLetInAsAConnectionEnds()
    {
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        config.maxConnections = 4;
        config.maxConnectionsPerAddress = 4;
        HttpRouter router;
        QList<std::shared_ptr<QPromise<HttpServerResponse>>> working;
        router.get(QStringLiteral("/slow"), [&working](const HttpServerRequest &) {
            working << std::make_shared<QPromise<HttpServerResponse>>();
            working.last()->start();
            return working.last()->future();
        });
        router.get(QStringLiteral("/a"), [](const HttpServerRequest &) {
            return QtFuture::makeReadyFuture(HttpServerResponse::text(200, "a"));
        });
        const auto server = await(HttpServer::start(config, router));
        const auto answerRest = [&] {
            for (const auto &answer : std::as_const(working)) {
                if (answer->future().isFinished())
                    continue;
                answer->addResult(HttpServerResponse::text(200, "slow"));
                answer->finish();
            }
        };
        auto answerAtEnd = qScopeGuard(answerRest);
        std::vector<std::unique_ptr<PacedTransfer>> held;
        for (int i = 0; i < 4; ++i) {
            held.push_back(std::make_unique<PacedTransfer>());
            held.back()->fd = connectFrom(spreadAddress(3, i).constData(), server->port());
            held.back()->toSend = "GET /slow HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        }
        const auto stepHeld = [&] {
            for (auto &c : held)
                c->step();
        };
        QVERIFY(waitUntil([&] {
            stepHeld();
            return working.size() == 4;
        }));
        PacedTransfer waiting;
        waiting.fd = connectFrom("127.0.0.20", server->port());
        waiting.toSend = "GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        // Its request arrived, and it waits.
        QVERIFY(waitUntil([&] {
            stepHeld();
            waiting.step();
            return waiting.sent == waiting.toSend.size();
        }));
        QVERIFY(test::waitForPostedCalls());
        QVERIFY(!waiting.answered() && !waiting.ended);
        working.first()->addResult(HttpServerResponse::text(200, "slow"));
        working.first()->finish();
        QVERIFY(waitUntil([&] {
            stepHeld();
            waiting.step();
            return waiting.ended || waiting.answered();
        }));
        QCOMPARE(held.front()->status(), 200);
        QCOMPARE(waiting.status(), 200);
        answerAtEnd.dismiss();
        answerRest();
        await(server->close());
    }

    // A connection from an address that holds few, at its first header for
    // more than a moment (a slow peer), is not closed for a newcomer of an
    // address that holds many: its request, once whole, is answered.
    void aSlowFirstHeaderIsNotTakenByAnAddressHoldingMany()
    {
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        config.maxConnections = 8;
        config.maxConnectionsPerAddress = 8;
        HttpRouter router;
        QObject context;
        answerSlowly(router, context, 4000);
        router.get(QStringLiteral("/a"), [](const HttpServerRequest &) {
            return QtFuture::makeReadyFuture(HttpServerResponse::text(200, "a"));
        });
        const auto server = await(HttpServer::start(config, router));
        // One address holds seven places with requests being worked on.
        std::vector<std::unique_ptr<PacedTransfer>> many;
        for (int i = 0; i < 7; ++i) {
            many.push_back(std::make_unique<PacedTransfer>());
            many.back()->fd = connectFrom("127.0.0.30", server->port());
            many.back()->toSend = "GET /slow HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        }
        const auto stepMany = [&] {
            for (auto &c : many)
                c->step();
        };
        // The slow peer sends half its header, the rest 2 s later.
        const QByteArray request = "GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        PacedTransfer slow;
        slow.fd = connectFrom("127.0.0.40", server->port());
        slow.toSend = request;
        slow.sendPace = Pace{{{10, 1}, {0, 2000}, {qint64(request.size()), 1}, {0, 60000}}};
        QElapsedTimer clock;
        clock.start();
        // Past its moment, the address holding many asks again and again.
        std::vector<std::unique_ptr<PacedTransfer>> more;
        QVERIFY(waitUntil([&] {
            stepMany();
            slow.step();
            for (auto &c : more)
                c->step();
            if (clock.elapsed() >= 1300 + 200 * qint64(more.size()) && more.size() < 4) {
                more.push_back(std::make_unique<PacedTransfer>());
                more.back()->fd = connectFrom("127.0.0.30", server->port());
                more.back()->toSend = "GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
            }
            return slow.ended || slow.answered();
        }));
        QCOMPARE(slow.status(), 200);
        await(server->close());
    }

    // A polite flood of kept-alive clients, more than the places strangers
    // hold (250 from 40 addresses, each asking for info every half second,
    // each closed one back a moment later): those that hold a place keep it
    // (one kept alive a moment ago is about to ask again), those beyond wait
    // and are refused; the places are not cycled. A new peer is answered
    // meanwhile, at once.
    void aPoliteFloodIsNotCycled()
    {
        startServer();
        PoliteFlood flood(m_port, 250, 0);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(waitUntil([&] {
            flood.step();
            // Settled: the first ones beyond were refused, and fair share
            // has evened out what the addresses hold.
            return clock.elapsed() >= 6000;
        }));
        const int cycledBefore = flood.closedAfterAnswer();
        const int answeredBefore = flood.answered();
        std::vector<std::unique_ptr<PacedTransfer>> peers;
        QVERIFY(waitUntil([&] {
            flood.step();
            for (auto &p : peers)
                p->step();
            if (clock.elapsed() < 10000 && clock.elapsed() >= 6000 + 500 * qint64(peers.size())) {
                peers.push_back(std::make_unique<PacedTransfer>());
                peers.back()->fd = connectFrom("127.0.0.5", m_port);
                peers.back()->toSend =
                    "GET " + path(ApiRoute::info) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
            }
            return clock.elapsed() >= 10000 &&
                std::all_of(peers.begin(), peers.end(), [](const auto &p) { return p->ended || p->answered(); });
        }));
        const int cycled = flood.closedAfterAnswer() - cycledBefore;
        qInfo("in 4 s: %d answers, %d clients closed after an answer", flood.answered() - answeredBefore, cycled);
        QVERIFY(flood.answered() - answeredBefore > 1000);
        QVERIFY2(cycled <= 20, qPrintable(QString::number(cycled)));
        for (const auto &p : peers)
            QCOMPARE(p->status(), 200);
    }

    // A polite flood from as many addresses as it has clients (250 kept
    // alive, one an address, each asking for info every half second, each
    // closed one back a moment later): a new peer finds no connection that
    // waited long, nor an address holding more than its share, yet it is
    // answered, by taking the place of one kept alive between requests.
    // The flood is not cycled for it: the client that gave its place waits
    // behind newcomers not turned away lately.
    void aNewPeerIsAnsweredBesideAPoliteFloodFromManyAddresses()
    {
        startServer();
        PoliteFlood flood(m_port, 250, 0, 250);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(waitUntil([&] {
            flood.step();
            return clock.elapsed() >= 6000; // settled: those beyond the places were refused
        }));
        const int cycledBefore = flood.closedAfterAnswer();
        constexpr int kPeers = 10;
        std::vector<std::unique_ptr<PacedTransfer>> peers;
        QVERIFY(waitUntil(
            [&] {
                flood.step();
                for (auto &p : peers)
                    p->step();
                if (peers.size() < kPeers && clock.elapsed() >= 6000 + 400 * qint64(peers.size())) {
                    peers.push_back(std::make_unique<PacedTransfer>());
                    peers.back()->fd =
                        connectFrom(("127.0.9." + QByteArray::number(1 + peers.size())).constData(), m_port);
                    peers.back()->toSend =
                        "GET " + path(ApiRoute::info) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
                }
                return peers.size() == kPeers &&
                    std::all_of(peers.begin(), peers.end(), [](const auto &p) { return p->ended || p->answered(); });
            },
            60000));
        // Refused, a peer would be answered 503 once its wait (4 s) ran out.
        int answered = 0;
        for (const auto &p : peers)
            answered += p->status() == 200;
        const int cycled = flood.closedAfterAnswer() - cycledBefore;
        qInfo("%d of %d new peers answered; %d of the flood closed after an answer meanwhile", answered, kPeers,
              cycled);
        QVERIFY2(answered >= 8, qPrintable(QString::number(answered)));
        QVERIFY2(cycled <= 3 * kPeers, qPrintable(QString::number(cycled)));
    }

    // A burst of honest peers beyond the places strangers hold (400 at once,
    // as when many peers answer one announcement and rounds meet), each
    // sending its request at once or a moment after it connects (a loaded
    // peer), and closing once answered or keeping its connection: each is
    // answered; none is closed to make room for another that came a moment
    // later, the newcomers wait for room instead (as connections end, or,
    // kept alive, pass their first moment).
    void aBurstOfHonestPeersIsAnsweredWhole_data()
    {
        QTest::addColumn<int>("delayMs"); // from its connection to its request
        QTest::addColumn<bool>("keepAlive");
        QTest::newRow("each asks at once and closes") << 0 << false;
        QTest::newRow("each asks at once and keeps its connection") << 0 << true;
        QTest::newRow("each asks 300 ms after it connects and closes") << 300 << false;
    }
    void aBurstOfHonestPeersIsAnsweredWhole()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, keepAlive);
        startServer();
        std::vector<std::unique_ptr<RawClient>> burst;
        for (int i = 0; i < 400; ++i) {
            burst.push_back(std::make_unique<RawClient>());
            burst.back()->fd = connectFrom(sourceAddress(i).constData(), m_port);
            QVERIFY(burst.back()->fd >= 0);
            burst.back()->keepOpen = keepAlive;
        }
        const QByteArray request = "GET " + path(ApiRoute::info) + " HTTP/1.1\r\nHost: x\r\n" +
            (keepAlive ? QByteArray() : QByteArray("Connection: close\r\n")) + "\r\n";
        QElapsedTimer clock;
        clock.start();
        QVERIFY(waitUntil([&] { return clock.elapsed() >= delayMs; }));
        for (auto &client : burst)
            client->head = request;
        runClients(burst, 20000);
        QMap<int, int> statuses;
        for (const auto &client : burst)
            ++statuses[client->status()];
        QCOMPARE(statuses, (QMap<int, int>{{200, 400}}));
    }

    // Connections are capped from one address and in all; over either the
    // connection that waited longest on its peer (of that address, for the
    // address's cap) is closed, and others are still served.
    void connectionCaps()
    {
        startServer();
        std::vector<std::unique_ptr<RawClient>> idle;
        auto openIdle = [&](const QByteArray &source, int count) {
            for (int i = 0; i < count; ++i) {
                auto client = std::make_unique<RawClient>();
                client->fd = connectFrom(source.constData(), m_port);
                idle.push_back(std::move(client));
            }
        };
        // Refused connections are closed, with a 503 when it got through;
        // answers how many were, once that count holds for longer than a
        // newcomer waits for others opening to have their moment to speak.
        auto refusedCount = [&] {
            int refused = -2;
            for (int settled = 0; settled < 8;) {
                QTest::qWait(150 * test::kTimeScale);
                pump(idle);
                int now = 0;
                for (auto &client : idle) {
                    if (client->done && (client->received.isEmpty() || client->status() == 503))
                        ++now;
                    else if (client->done)
                        return -1;
                }
                settled = now == refused ? settled + 1 : 0;
                refused = now;
            }
            return refused;
        };
        // An address holds 32 connections (its 33rd closes its oldest); other
        // addresses are served.
        openIdle("127.0.0.1", 40);
        QCOMPARE(refusedCount(), 8);
        QCOMPARE(infoStatusFrom("127.0.0.2"), 200);
        // In all, 256 connections are served at once, 16 of them kept for
        // known devices: strangers hold 240.
        for (int i = 2; i < 10; ++i)
            openIdle(sourceAddress(i), 30);
        QCOMPARE(refusedCount(), 40 + 240 - (256 - 16));
        // Full, a newcomer takes the place of the connection that waited
        // longest on its peer.
        QCOMPARE(infoStatusFrom("127.0.0.20"), 200);
        // As they go, room comes back.
        idle.clear();
        QVERIFY(waitUntil([&] { return infoStatusFrom("127.0.0.20") == 200; }));
    }

    // The soft open-file limit is raised to the hard one; with a low limit
    // the server keeps to a quarter of it, so a flood of connections leaves
    // descriptors for the rest of the application.
    void openFiles()
    {
        rlimit original{};
        QVERIFY(getrlimit(RLIMIT_NOFILE, &original) == 0);
        const int baseline = openDescriptors();
        rlimit low = original;
        low.rlim_cur = rlim_t(baseline + 300);
        QVERIFY(setrlimit(RLIMIT_NOFILE, &low) == 0);
        auto restore = qScopeGuard([&] { setrlimit(RLIMIT_NOFILE, &original); });

        startServer();
        std::vector<std::unique_ptr<RawClient>> idle;
        // Without the cap their server ends alone would take every
        // descriptor left.
        for (int i = 0; i < 150; ++i) {
            auto client = std::make_unique<RawClient>();
            client->fd = connectFrom(sourceAddress(i % 10).constData(), m_port);
            QVERIFY(client->fd >= 0);
            idle.push_back(std::move(client));
        }
        QTest::qWait(500);
        std::vector<int> files;
        for (int i = 0; i < 30; ++i) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            QVERIFY2(fd >= 0, qPrintable(QStringLiteral("out of descriptors after %1 files").arg(i)));
            files.push_back(fd);
        }
        for (int fd : files)
            ::close(fd);
        idle.clear();

        QCOMPARE(raiseOpenFileLimit(),
                 qint64(original.rlim_max == RLIM_INFINITY ? std::numeric_limits<qint64>::max()
                                                           : qint64(original.rlim_max)));
        QCOMPARE(openFileLimit(), raiseOpenFileLimit());
    }

    // Only chunked is read as a transfer coding; any other is answered 501
    // and the body never reaches a route.
    void transferCodings_data()
    {
        QTest::addColumn<QByteArray>("codings");
        QTest::addColumn<int>("status");
        QTest::newRow("chunked") << QByteArray("chunked") << 200;
        QTest::newRow("Chunked") << QByteArray("Chunked") << 200;
        QTest::newRow("gzip, chunked") << QByteArray("gzip, chunked") << 501;
        QTest::newRow("chunked, identity") << QByteArray("chunked, identity") << 501;
        QTest::newRow("identity") << QByteArray("identity") << 501;
        QTest::newRow("chunked, chunked") << QByteArray("chunked, chunked") << 501;
        QTest::newRow("gzip") << QByteArray("gzip") << 501;
    }
    void transferCodings()
    {
        QFETCH(QByteArray, codings);
        QFETCH(int, status);
        startServer();
        std::vector<std::unique_ptr<RawClient>> one;
        one.push_back(std::make_unique<RawClient>());
        one.back()->fd = connectFrom("127.0.0.1", m_port);
        one.back()->head = "POST " + path(ApiRoute::isConnect) +
            " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " + codings + "\r\n\r\n5\r\nhello\r\n0\r\n\r\n";
        runClients(one, 5000);
        QCOMPARE(one.back()->status(), status);
        if (status == 501)
            QVERIFY(one.back()->received.endsWith("Not Implemented"));
    }

    // A waiting offer whose sender closes its connection ends as if the
    // sender cancelled it; meanwhile another offer is refused unread, and
    // afterwards a new one is taken.
    void aWaitingOfferEndsWithItsConnection()
    {
        startServer();
        QSignalSpy closed(&server(), &ServerNotifier::receivePageCloseRequested);
        std::vector<std::unique_ptr<RawClient>> first;
        first.push_back(rawOffer("127.0.0.3"));
        QVERIFY(waitUntil([&] {
            pump(first);
            return session() && session()->status == SessionStatus::waiting;
        }));

        // An offer that announces a large body and sends none is refused at once.
        std::vector<std::unique_ptr<RawClient>> blocked;
        blocked.push_back(std::make_unique<RawClient>());
        blocked.back()->fd = connectFrom("127.0.0.4", m_port);
        blocked.back()->head = requestHead(path(ApiRoute::prepareUpload), 15 * 1024 * 1024, false);
        runClients(blocked, 3000);
        QCOMPARE(blocked.back()->status(), 409);
        QVERIFY(blocked.back()->received.endsWith(R"({"message":"Blocked by another session"})"));

        first.back()->close();
        QVERIFY(waitUntil([&] { return session() && session()->status == SessionStatus::canceledBySender; }));
        QCOMPARE(closed.size(), 1);
        QVERIFY(session()->endTime);

        std::vector<std::unique_ptr<RawClient>> next;
        next.push_back(rawOffer("127.0.0.5"));
        QVERIFY(waitUntil([&] {
            pump(next);
            return session() && session()->status == SessionStatus::waiting;
        }));
        QVERIFY(!next.back()->done);
        server().declineFileRequest();
        runClients(next, 5000);
        QCOMPARE(next.back()->status(), 403);
    }

    // An accepted session whose sender sends nothing ends after the idle
    // time, and stops blocking offers.
    void anIdleSessionEnds()
    {
        const auto saved = ReceiveSession::idleTimeout;
        ReceiveSession::idleTimeout = std::chrono::milliseconds(1000);
        auto restore = qScopeGuard([saved] { ReceiveSession::idleTimeout = saved; });
        startServer();

        std::vector<std::unique_ptr<RawClient>> first;
        first.push_back(rawOffer("127.0.0.1"));
        QVERIFY(waitUntil([&] {
            pump(first);
            return session() && session()->status == SessionStatus::waiting;
        }));
        server().acceptFileRequest({{"f1", "one.bin"}});
        runClients(first, 5000);
        QCOMPARE(first.back()->status(), 200);
        QCOMPARE(session()->status, SessionStatus::sending);

        std::vector<std::unique_ptr<RawClient>> blocked;
        blocked.push_back(rawOffer("127.0.0.1"));
        runClients(blocked, 3000);
        QCOMPARE(blocked.back()->status(), 409);

        QVERIFY(waitUntil([&] { return session() && session()->status == SessionStatus::canceledBySender; }));
        std::vector<std::unique_ptr<RawClient>> next;
        next.push_back(rawOffer("127.0.0.1"));
        QVERIFY(waitUntil([&] {
            pump(next);
            return session() && session()->status == SessionStatus::waiting;
        }));
        server().declineFileRequest();
        runClients(next, 5000);
        QCOMPARE(next.back()->status(), 403);
    }
};

QTEST_MAIN(TestServerLimits)
#include "tst_server_limits.moc"
