#include "nearby/http/lan_http_client.h"

#include "nearby/http/detail/file_thread.h"
#include "nearby/http/detail/network_error.h"
#include "nearby/http/detail/network_io.h"
#include "nearby/http/detail/read_ahead.h"
#include "nearby/http/detail/tls.h"
#include "nearby/http/detail/tls_stream.h"
#include "nearby/http/held_addresses.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kvr {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using TlsStream = detail::TlsStream;

struct HttpCancelHandle::State {
    std::atomic<bool> cancelled{false};
    std::function<void()> abort; // network thread only
};

HttpCancelHandle::HttpCancelHandle() : m_state(std::make_shared<State>()) {}
HttpCancelHandle::~HttpCancelHandle() = default;

void HttpCancelHandle::cancel()
{
    if (m_state->cancelled.exchange(true))
        return;
    asio::post(detail::networkContext(), [state = m_state] {
        if (state->abort)
            state->abort();
    });
}

bool HttpCancelHandle::isCancelled() const { return m_state->cancelled; }

struct HttpRequestQueue::State : std::enable_shared_from_this<HttpRequestQueue::State> {
    // Requests handed over by the sender's thread and not yet taken by the
    // network thread: a burst of them costs one wake-up of that thread.
    std::mutex incomingMutex;
    std::vector<std::function<void()>> incoming;

    // Any thread.
    void submit(asio::io_context &io, std::function<void()> start)
    {
        bool first = false;
        {
            const std::lock_guard lock(incomingMutex);
            first = incoming.empty();
            incoming.push_back(std::move(start));
        }
        if (!first)
            return; // the post already on its way takes this one too
        asio::post(io, [self = shared_from_this()] {
            std::vector<std::function<void()>> arrived;
            {
                const std::lock_guard lock(self->incomingMutex);
                arrived.swap(self->incoming);
            }
            for (auto &start : arrived)
                self->enter(std::move(start));
        });
    }

    // Network thread from here on.
    bool busy = false;
    std::deque<std::function<void()>> waiting;
    // Answers not yet handed to the sender's thread. While later requests of
    // the queue wait, they are handed over several at a time: one wake-up of
    // that thread for a few answers instead of one for each.
    std::vector<std::function<void()>> held;
    static constexpr std::size_t kHeldAtMost = 16;
    static constexpr std::size_t kFewWaiting = 4;

    // An answer to hand over: at once when few requests wait behind it (the
    // sender tops the queue up as it hears of answers), else with others.
    void hold(std::function<void()> deliver)
    {
        held.push_back(std::move(deliver));
        if (waiting.size() < kFewWaiting || held.size() >= kHeldAtMost)
            handOver();
    }
    void handOver()
    {
        if (held.empty())
            return;
        detail::postToMain(detail::applicationContext(), [answers = std::exchange(held, {})] {
            for (const auto &deliver : answers)
                deliver();
        });
    }

    // Starts the request now, or once those before it have ended.
    void enter(std::function<void()> start)
    {
        if (busy) {
            waiting.push_back(std::move(start));
            return;
        }
        busy = true;
        start();
    }
    // The request in flight has ended.
    void next()
    {
        if (waiting.empty()) {
            busy = false;
            return;
        }
        const auto start = std::move(waiting.front());
        waiting.pop_front();
        start();
    }
};

HttpRequestQueue::HttpRequestQueue() : m_state(std::make_shared<State>()) {}
HttpRequestQueue::~HttpRequestQueue() = default;

QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kChunkSize = 1 << 20;
constexpr qint64 kSmallFileLimit = 64 * 1024;
constexpr std::uint64_t kReplyLimit = 64ull * 1024 * 1024;
constexpr std::size_t kIdlePerPeer = 4;
constexpr std::size_t kIdleTotal = 32;
// Below the time our own server keeps an idle connection open (20 s), so a
// kept connection is not found closed when it is reused.
constexpr auto kIdleLifetime = std::chrono::seconds(15);

struct Connection {
    std::unique_ptr<beast::tcp_stream> plain;
    std::unique_ptr<TlsStream> tls;
    beast::flat_buffer buffer;
    std::chrono::steady_clock::time_point idleSince;
    // The IPv4 address it was made from (host byte order), none for another kind.
    std::optional<std::uint32_t> from;

    beast::tcp_stream &lowest() { return tls ? tls->next_layer() : *plain; }
    void close()
    {
        beast::error_code ec;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ec);
        lowest().socket().close(ec);
    }
};

// A request with its URL taken apart, ready for the network thread.
struct Prepared {
    HttpRequest request;
    bool https = false;
    std::string host;
    std::string port;
    std::string target;
    std::string poolKey;
    std::shared_ptr<HttpCancelHandle::State> cancel;
};

// Hands upload progress to the main thread: one post waiting at most, and
// one every 50 ms at most. Each post keeps the main loop awake for a moment
// (see postToMain), and the send session shows progress every 100 ms anyway.
struct ProgressReporter : std::enable_shared_from_this<ProgressReporter> {
    static constexpr std::chrono::milliseconds kInterval{50};

    std::function<void(qint64, qint64)> callback;
    // The callback's receiver, when the request named one: progress stops
    // once it is gone.
    QPointer<QObject> context;
    bool hasContext = false;
    std::atomic<qint64> sent{0};
    std::atomic<qint64> total{0};
    std::atomic<bool> posted{false};
    std::chrono::steady_clock::time_point lastPost; // network thread
    qint64 delivered = -1;                          // main thread

    // Network thread. The report of the last byte is never skipped: the
    // body is all out, and it may be a while until its answer comes.
    void report(qint64 bytes)
    {
        sent = bytes;
        const auto now = std::chrono::steady_clock::now();
        if ((bytes < total && now - lastPost < kInterval) || posted.exchange(true))
            return;
        lastPost = now;
        detail::postToMain(hasContext ? context : detail::applicationContext(), [self = shared_from_this()] {
            self->posted = false;
            self->delivered = self->sent;
            self->callback(self->delivered, self->total);
        });
    }

    // Main thread, with the reply: the whole body, unless already told. A
    // body sent in one write is only reported here, saving a post per request.
    void deliverEnd()
    {
        if (hasContext && !context)
            return;
        if (total > 0 && delivered != total) {
            delivered = total;
            callback(delivered, total);
        }
    }
};

// An error that a fresh connection might not have: the peer closed an idle
// connection of the pool before it saw the request (over TLS, maybe without
// its close_notify, as a server that restarted does).
struct StaleConnection {
    beast::error_code ec;
};

// Where a request was when its connection failed.
enum class Phase { connecting, sending, awaitingReply };

// A failure of the connection: its kind for the screen, the system's own
// words kept as the detail for the logs.
HttpError connectionError(const beast::error_code &ec, Phase phase, std::chrono::milliseconds limit)
{
    // Our own deadline, or the system's (a connection whose bytes went
    // unanswered until it gave up on it).
    if (ec == beast::error::timeout || ec == asio::error::timed_out) {
        ErrorKind kind = ErrorKind::timedOut;
        QString step;
        switch (phase) {
        case Phase::connecting:
            kind = ErrorKind::timedOut;
            step = QStringLiteral("Connecting");
            break;
        case Phase::sending:
            kind = ErrorKind::sendTimedOut;
            step = QStringLiteral("Sending the request");
            break;
        case Phase::awaitingReply:
            kind = ErrorKind::replyTimedOut;
            step = QStringLiteral("Waiting for the reply");
            break;
        }
        const QString detail = ec == beast::error::timeout
            ? QStringLiteral("%1 timed out after %2 ms").arg(step).arg(limit.count())
            : QStringLiteral("%1: %2").arg(step, QString::fromStdString(ec.message()));
        return HttpError(HttpError::Kind::timeout, kind, detail);
    }
    return HttpError(HttpError::Kind::connection, detail::networkErrorKind(ec), detail::networkErrorDetail(ec));
}

HttpError cancelledError()
{
    return HttpError(HttpError::Kind::cancelled, ErrorKind::cancelled, QStringLiteral("Request cancelled"));
}

// Any other failure of a request, as the HttpError that callers get.
HttpError otherError(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Error *>(&e))
        return HttpError(HttpError::Kind::connection, own->errorKind(), own->message(), 0, {}, own->subject());
    return HttpError(HttpError::Kind::connection, ErrorKind::connection, QString::fromUtf8(e.what()));
}

QString redactedUrl(const QString &url)
{
    static const QRegularExpression token(QStringLiteral("([?&]token=)[^&]*"));
    QString copy = url;
    return copy.replace(token, QStringLiteral("\\1***"));
}

// Upload tokens and offered texts are masked in a logged JSON body: the
// values of "token" and "preview", and the token map under "files".
QJsonValue redactedJson(const QJsonValue &value, bool tokenMap = false)
{
    if (value.isArray()) {
        QJsonArray out;
        for (const auto &item : value.toArray())
            out.append(redactedJson(item));
        return out;
    }
    if (!value.isObject())
        return value;
    QJsonObject out;
    const QJsonObject in = value.toObject();
    for (auto it = in.begin(); it != in.end(); ++it) {
        const bool secret = tokenMap || it.key() == QLatin1String("token") || it.key() == QLatin1String("preview");
        if (secret && it.value().isString())
            out.insert(it.key(), QStringLiteral("***"));
        else
            out.insert(it.key(), redactedJson(it.value(), it.key() == QLatin1String("files")));
    }
    return out;
}

// A body larger than this is logged by its size only: the offer of many files
// is one line of megabytes, which the log would parse, mask and copy several
// times over (and which alone would fill the day's log file).
constexpr qsizetype kLoggedBodyLimit = 64 * 1024;

// The body as it may appear in the HTTP log. A request body that is not JSON
// (file bytes), or a large body, is given by its size only.
QString loggedBody(const QByteArray &body, bool isRequest)
{
    if (body.size() > kLoggedBodyLimit)
        return QStringLiteral("(%1 bytes)").arg(body.size());
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || doc.isNull())
        return isRequest ? QStringLiteral("(%1 bytes)").arg(body.size()) : QString::fromUtf8(body);
    const QJsonValue redacted = redactedJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
    const QJsonDocument out =
        redacted.isObject() ? QJsonDocument(redacted.toObject()) : QJsonDocument(redacted.toArray());
    return out == doc ? QString::fromUtf8(body) : QString::fromUtf8(out.toJson(QJsonDocument::Compact));
}

} // namespace

namespace {

// Whether this host still holds the address a kept connection was made from:
// one made from an address that went (a new lease) sends into nothing, and
// its request would wait out its whole time-out.
bool fromAddressStillHeld(const Connection &conn) { return !conn.from || heldAddress(*conn.from); }

} // namespace

struct LanHttpClient::Impl : std::enable_shared_from_this<Impl> {
    asio::io_context &io = detail::networkContext();
    std::chrono::milliseconds timeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    std::function<void(const QString &)> logLine;
    std::shared_ptr<asio::ssl::context> tls;
    std::unordered_map<std::string, std::vector<std::unique_ptr<Connection>>> idle; // network thread only
    bool closed = false; // network thread only: the client is gone, the pool takes nothing back

    void closeIdle()
    {
        for (auto &[key, list] : idle) {
            for (auto &conn : list)
                conn->close();
        }
        idle.clear();
    }

    std::unique_ptr<Connection> takeIdle(const std::string &key)
    {
        auto it = idle.find(key);
        if (it == idle.end())
            return nullptr;
        auto &list = it->second;
        const auto now = std::chrono::steady_clock::now();
        while (!list.empty()) {
            auto conn = std::move(list.back());
            list.pop_back();
            if (now - conn->idleSince < kIdleLifetime && fromAddressStillHeld(*conn))
                return conn;
            conn->close();
        }
        return nullptr;
    }

    void putIdle(const std::string &key, std::unique_ptr<Connection> conn)
    {
        if (closed || idle[key].size() >= kIdlePerPeer) {
            conn->close();
            return;
        }
        // What the pool keeps stays bounded however many peers were asked
        // once (a subnet scan, a network of many devices): expired
        // connections go, and beyond kIdleTotal the longest idle one.
        const auto now = std::chrono::steady_clock::now();
        std::size_t total = 0;
        for (auto it = idle.begin(); it != idle.end();) {
            auto &list = it->second;
            std::erase_if(list, [&](const std::unique_ptr<Connection> &c) {
                const bool expired = now - c->idleSince >= kIdleLifetime;
                if (expired)
                    c->close();
                return expired;
            });
            total += list.size();
            it = list.empty() && it->first != key ? idle.erase(it) : std::next(it);
        }
        if (total >= kIdleTotal) {
            std::vector<std::unique_ptr<Connection>> *oldestList = nullptr;
            for (auto &[k, list] : idle) {
                if (!list.empty() && (!oldestList || list.front()->idleSince < oldestList->front()->idleSince))
                    oldestList = &list;
            }
            if (oldestList) {
                oldestList->front()->close();
                oldestList->erase(oldestList->begin());
            }
        }
        conn->idleSince = now;
        idle[key].push_back(std::move(conn));
    }

    // The sink lives on the main thread.
    void log(const QStringList &lines) const
    {
        if (!logLine || lines.isEmpty())
            return;
        const auto *app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread()) {
            for (const auto &line : lines)
                logLine(line);
            return;
        }
        detail::postToMain(detail::applicationContext(), [sink = logLine, lines] {
            for (const auto &line : lines)
                sink(line);
        });
    }

    asio::awaitable<std::unique_ptr<Connection>> connect(const Prepared &p);
    template <class Stream>
    asio::awaitable<std::pair<HttpResponse, bool>> exchange(Stream &stream, Connection &conn, const Prepared &p,
                                                            const std::shared_ptr<ProgressReporter> &progress,
                                                            bool reused);
    asio::awaitable<HttpResponse> perform(Prepared p, std::shared_ptr<ProgressReporter> progress);
};

asio::awaitable<std::unique_ptr<Connection>> LanHttpClient::Impl::connect(const Prepared &p)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto conn = std::make_unique<Connection>();
    conn->buffer.reserve(64 * 1024);
    beast::tcp_stream tcpStream(io);

    // The cancel hook points into this frame: it goes on every way out.
    const auto clearAbort = qScopeGuard([&p] { p.cancel->abort = nullptr; });
    p.cancel->abort = [&tcpStream] { tcpStream.cancel(); };
    tcp::resolver resolver(io);
    auto [resolveError, endpoints] = co_await resolver.async_resolve(p.host, p.port, kTuple);
    if (p.cancel->cancelled)
        throw cancelledError();
    if (resolveError)
        throw connectionError(resolveError, Phase::connecting, timeout);

    tcpStream.expires_at(deadline);
    auto [connectError, endpoint] = co_await tcpStream.async_connect(endpoints, kTuple);
    p.cancel->abort = nullptr;
    if (p.cancel->cancelled)
        throw cancelledError();
    if (connectError)
        throw connectionError(connectError, Phase::connecting, timeout);
    beast::error_code ec;
    if (const auto local = tcpStream.socket().local_endpoint(ec); !ec && local.address().is_v4()) {
        conn->from = local.address().to_v4().to_uint();
        watchHeldAddresses();
    }
    ec = {};
    detail::closeOnExec(tcpStream.socket().native_handle());
    tcpStream.socket().set_option(tcp::no_delay(true), ec);
    // A write on the socket itself never waits (see exchange).
    tcpStream.socket().non_blocking(true, ec);

    if (!p.https) {
        conn->plain = std::make_unique<beast::tcp_stream>(std::move(tcpStream));
        co_return conn;
    }
    conn->tls = std::make_unique<TlsStream>(std::move(tcpStream), *tls);
    conn->tls->next_layer().expires_at(deadline);
    p.cancel->abort = [c = conn.get()] { c->lowest().cancel(); };
    auto [handshakeError] = co_await conn->tls->async_handshake(asio::ssl::stream_base::client, kTuple);
    p.cancel->abort = nullptr;
    if (p.cancel->cancelled)
        throw cancelledError();
    if (handshakeError)
        throw connectionError(handshakeError, Phase::connecting, timeout);
    const QString expected = p.request.fingerprint.trimmed();
    if (!expected.isEmpty()) {
        const QString presented = detail::peerCertificateFingerprint(conn->tls->native_handle());
        if (presented.compare(expected, Qt::CaseInsensitive) != 0) {
            conn->close();
            throw HttpError(
                HttpError::Kind::connection, ErrorKind::wrongPeer,
                QStringLiteral("Connection refused: the peer's certificate does not match its fingerprint"));
        }
    }
    conn->lowest().expires_never();
    co_return conn;
}

namespace {

HttpResponse toResponse(http::response<http::string_body> &res)
{
    HttpResponse response;
    response.status = int(res.result_int());
    for (const auto &field : res)
        response.headers.append({QByteArray(field.name_string().data(), qsizetype(field.name_string().size())),
                                 QByteArray(field.value().data(), qsizetype(field.value().size()))});
    response.body = QByteArray(res.body().data(), qsizetype(res.body().size()));
    return response;
}

// The file of an upload: a small one read whole, a larger one open.
struct UploadFile {
    QByteArray whole;
    detail::OpenFile open;
};

// File thread. A small file is read to its end (a pipe's size says nothing,
// and a pipe cannot be opened for streaming).
UploadFile openUpload(const QString &path)
{
    UploadFile out;
    {
        QFile small(path);
        if (!small.open(QIODevice::ReadOnly))
            throw detail::cannotReadFile(path, small.errorString());
        if (small.size() <= kSmallFileLimit) {
            out.whole = small.readAll();
            if (small.error() != QFileDevice::NoError)
                throw detail::cannotReadFile(path, small.errorString());
            return out;
        }
    }
    out.open = detail::openForStreaming(path);
    return out;
}

// A reply that arrived before the request body was fully sent, if any.
template <class Stream>
asio::awaitable<std::optional<HttpResponse>> readEarlyAnswer(Stream &stream, Connection &conn)
{
    http::response_parser<http::string_body> parser;
    parser.body_limit(kReplyLimit);
    conn.lowest().expires_after(std::chrono::milliseconds(500));
    auto [ec, n] = co_await http::async_read(stream, conn.buffer, parser, kTuple);
    if (ec)
        co_return std::nullopt;
    co_return toResponse(parser.get());
}

} // namespace

template <class Stream>
asio::awaitable<std::pair<HttpResponse, bool>>
LanHttpClient::Impl::exchange(Stream &stream, Connection &conn, const Prepared &p,
                              const std::shared_ptr<ProgressReporter> &progress, bool reused)
{
    const HttpRequest &r = p.request;
    // How long the reply may take once the request has gone; none: as long
    // as it takes (an offer's reply waits for the user).
    std::optional<std::chrono::milliseconds> replyLimit = receiveTimeout;
    if (!replyLimit && r.promptReply)
        replyLimit = timeout;
    auto fail = [&](const beast::error_code &ec, bool sending) -> HttpError {
        if (p.cancel->cancelled)
            return cancelledError();
        return sending ? connectionError(ec, Phase::sending, timeout)
                       : connectionError(ec, Phase::awaitingReply, replyLimit.value_or(timeout));
    };
    auto setHeaders = [&](auto &req) {
        req.set(http::field::host, p.host + ":" + p.port);
        req.keep_alive(true);
        for (const auto &[name, value] : r.headers)
            req.set(name.toStdString(), value.toStdString());
    };
    const auto method = http::string_to_verb(r.method.toStdString());

    // The file is opened (and a small one read) on a file thread. A small
    // file goes out in one write with its header, so that the receiver has
    // the whole request at once.
    UploadFile upload;
    if (!r.bodyFile.isEmpty()) {
        auto open = [path = r.bodyFile] { return openUpload(path); };
        UploadFile opened = co_await detail::onFileThread(open);
        upload = std::move(opened);
    }
    if (!upload.open.file) {
        const QByteArray &body = r.bodyFile.isEmpty() ? r.body : upload.whole;
        http::request<http::string_body> req{method, p.target, 11};
        setHeaders(req);
        req.body().assign(body.constData(), std::size_t(body.size()));
        if (!body.isEmpty() || method == http::verb::post || method == http::verb::put)
            req.prepare_payload();
        http::request_serializer<http::string_body> serializer{req};
        beast::error_code ec;
        // Header and body go out in one write. On a plain connection it is
        // tried at once: the socket's buffer nearly always has room for a
        // small request, and then no timer is armed for it.
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>)
            http::write(stream.socket(), serializer, ec);
        if (!serializer.is_done() && (!ec || ec == asio::error::would_block)) {
            conn.lowest().expires_after(timeout);
            std::tie(ec, std::ignore) = co_await http::async_write(stream, serializer, kTuple);
        }
        if (ec) {
            if (reused && !p.cancel->cancelled)
                throw StaleConnection{ec};
            throw fail(ec, true);
        }
        if (progress) {
            progress->total = body.size();
            progress->sent = body.size(); // reported with the reply
        }
    } else {
        const std::uint64_t size = upload.open.size;
        if (progress)
            progress->total = qint64(size);
        http::request<http::buffer_body> req{method, p.target, 11};
        setHeaders(req);
        req.content_length(size);
        req.body().data = nullptr;
        req.body().more = true;
        http::request_serializer<http::buffer_body> serializer{req};
        conn.lowest().expires_after(timeout);
        beast::error_code ec;
        std::tie(ec, std::ignore) = co_await http::async_write_header(stream, serializer, kTuple);
        if (ec) {
            if (reused && !p.cancel->cancelled)
                throw StaleConnection{ec};
            throw fail(ec, true);
        }
        // The next chunk is read on a file thread while this one is sent.
        detail::ReadAhead reader(co_await asio::this_coro::executor, upload.open, r.bodyFile, kChunkSize);
        std::uint64_t sent = 0;
        while (sent < size) {
            const auto [data, n] = co_await reader.next();
            req.body().data = data;
            req.body().size = n;
            req.body().more = sent + n < size;
            conn.lowest().expires_after(timeout);
            std::tie(ec, std::ignore) = co_await http::async_write(stream, serializer, kTuple);
            if (ec == http::error::need_buffer)
                ec = {};
            if (ec) {
                // The server may have answered early (a refusal) and closed.
                if (auto early = co_await readEarlyAnswer(stream, conn))
                    co_return std::pair{std::move(*early), false};
                throw fail(ec, true);
            }
            sent += n;
            if (progress)
                progress->report(qint64(sent));
        }
        if (!serializer.is_done()) {
            req.body().data = nullptr;
            req.body().size = 0;
            req.body().more = false;
            std::tie(ec, std::ignore) = co_await http::async_write(stream, serializer, kTuple);
            if (ec == http::error::need_buffer)
                ec = {};
            if (ec)
                throw fail(ec, true);
        }
    }

    if (replyLimit)
        conn.lowest().expires_after(*replyLimit);
    else
        conn.lowest().expires_never();
    http::response_parser<http::string_body> parser;
    parser.header_limit(64 * 1024);
    parser.body_limit(kReplyLimit);
    auto [readError, readBytes] = co_await http::async_read(stream, conn.buffer, parser, kTuple);
    if (readError) {
        if (reused && readBytes == 0 && !p.cancel->cancelled &&
            (readError == http::error::end_of_stream || readError == asio::error::eof ||
             readError == asio::error::connection_reset || readError == asio::ssl::error::stream_truncated))
            throw StaleConnection{readError};
        throw fail(readError, false);
    }
    auto &res = parser.get();
    // A request that asked to close its connection does not leave it open.
    const bool keepAlive = res.keep_alive() && std::none_of(r.headers.begin(), r.headers.end(), [](const auto &header) {
                               return header.first.compare("connection", Qt::CaseInsensitive) == 0 &&
                                   header.second.trimmed().compare("close", Qt::CaseInsensitive) == 0;
                           });
    co_return std::pair{toResponse(res), keepAlive};
}

asio::awaitable<HttpResponse> LanHttpClient::Impl::perform(Prepared p, std::shared_ptr<ProgressReporter> progress)
{
    auto self = shared_from_this();
    for (int attempt = 0;; ++attempt) {
        if (p.cancel->cancelled)
            throw cancelledError();
        std::unique_ptr<Connection> conn = attempt == 0 ? takeIdle(p.poolKey) : nullptr;
        const bool reused = conn != nullptr;
        if (!conn)
            conn = co_await connect(p);
        p.cancel->abort = [c = conn.get()] { c->close(); };
        std::pair<HttpResponse, bool> result;
        try {
            if (conn->tls)
                result = co_await exchange(*conn->tls, *conn, p, progress, reused);
            else
                result = co_await exchange(*conn->plain, *conn, p, progress, reused);
        } catch (const StaleConnection &) {
            p.cancel->abort = nullptr;
            conn->close();
            continue;
        } catch (...) {
            p.cancel->abort = nullptr;
            conn->close();
            throw;
        }
        p.cancel->abort = nullptr;
        if (result.second && !p.cancel->cancelled)
            putIdle(p.poolKey, std::move(conn));
        else
            conn->close();
        co_return std::move(result.first);
    }
}

LanHttpClient::LanHttpClient(LanHttpClientOptions options) : d(std::make_shared<Impl>())
{
    d->timeout = options.timeout;
    d->receiveTimeout = options.receiveTimeout;
    d->logLine = std::move(options.logLine);
    d->tls = detail::makeClientTlsContext(options.privateKeyPem, options.certificatePem);
}

LanHttpClient::~LanHttpClient()
{
    // Idle connections close with the client, on the network thread.
    asio::post(d->io, [impl = d] {
        impl->closed = true;
        impl->closeIdle();
    });
}

void LanHttpClient::closeIdleConnections() const
{
    asio::post(d->io, [impl = d] { impl->closeIdle(); });
}

std::chrono::milliseconds LanHttpClient::timeout() const { return d->timeout; }

namespace {

// Checks the status and parses JSON; throws HttpError.
HttpResponse finishResponse(HttpResponse response)
{
    if (response.status < 200 || response.status > 299) {
        throw HttpError(HttpError::Kind::status, detail::peerStatusKind(response.status),
                        QStringLiteral("Http status error [%1]").arg(response.status), response.status, response.body);
    }
    const QByteArray type = response.header("content-type").toLower();
    if (type.startsWith("application/json") || (type.contains("+json"))) {
        if (response.body.trimmed().isEmpty())
            return response;
        QJsonParseError error{};
        // Wrapped so that a top-level scalar parses too.
        const auto doc = QJsonDocument::fromJson("[" + response.body + "]", &error);
        if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
            throw HttpError(HttpError::Kind::reply, ErrorKind::badReply, QStringLiteral("Malformed JSON reply"),
                            response.status, response.body);
        }
        response.json = doc.array().first();
    }
    return response;
}

std::optional<Prepared> prepare(HttpRequest request, QString *problem)
{
    const QUrl url(request.url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        *problem = QStringLiteral("Invalid URL: %1").arg(redactedUrl(request.url));
        return std::nullopt;
    }
    Prepared p;
    p.https = scheme == QLatin1String("https");
    p.host = url.host().toStdString();
    p.port = std::to_string(url.port(p.https ? 443 : 80));
    QString target = url.path(QUrl::FullyEncoded);
    if (target.isEmpty())
        target = QStringLiteral("/");
    if (url.hasQuery())
        target += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    p.target = target.toStdString();
    p.poolKey = scheme.toStdString() + "://" + p.host + ":" + p.port + "#" +
        (p.https ? request.fingerprint.trimmed().toUpper().toStdString() : std::string());
    if (!request.cancel)
        request.cancel = std::make_shared<HttpCancelHandle>();
    p.cancel = request.cancel->state();
    p.request = std::move(request);
    return p;
}

QStringList requestLogLines(const HttpRequest &request)
{
    QStringList lines{QStringLiteral("*** Request ***"), QStringLiteral("uri: ") + redactedUrl(request.url),
                      QStringLiteral("data:")};
    if (request.bodyFile.isEmpty() && !request.body.isEmpty())
        lines << loggedBody(request.body, true).split(QLatin1Char('\n'));
    lines << QString();
    return lines;
}

QStringList responseLogLines(const QString &url, const HttpResponse &response, bool secret)
{
    QStringList lines{QStringLiteral("*** Response ***"), QStringLiteral("uri: ") + redactedUrl(url),
                      QStringLiteral("Response Text:")};
    if (secret)
        lines << QStringLiteral("(%1 bytes)").arg(response.body.size());
    else
        lines << loggedBody(response.body, false).split(QLatin1Char('\n'));
    lines << QString();
    return lines;
}

QStringList errorLogLines(const QString &url, const HttpError &error)
{
    QStringList lines{QStringLiteral("*** HttpError ***"), QStringLiteral("uri: ") + redactedUrl(url), error.message()};
    if (error.status() != 0) {
        lines << QStringLiteral("Response Text:");
        lines << loggedBody(error.body(), false).split(QLatin1Char('\n'));
    }
    lines << QString();
    return lines;
}

} // namespace

QFuture<HttpResponse> LanHttpClient::send(HttpRequest request) const
{
    auto promise = std::make_shared<QPromise<HttpResponse>>();
    promise->start();
    auto future = promise->future();
    const QString url = request.url;
    const bool logging = bool(d->logLine);
    const bool secret = request.secretReply;
    std::shared_ptr<ProgressReporter> progress;
    if (request.onUploadProgress) {
        progress = std::make_shared<ProgressReporter>();
        progress->callback = request.onUploadProgress;
        progress->context = request.context;
        progress->hasContext = !request.context.isNull();
    }
    // Runs on the network thread (or at once, for a request that never
    // started); the reply, its log lines and the end of the progress reach
    // the main thread in one post, or in one with other answers of its queue.
    auto finish = [promise, logging, secret, url, progress, impl = d](std::exception_ptr error, HttpResponse response,
                                                                      HttpRequestQueue::State *queue) {
        if (error) {
            // Every failure reaches the caller as an HttpError.
            try {
                std::rethrow_exception(error);
            } catch (const HttpError &) {
            } catch (const std::exception &e) {
                error = std::make_exception_ptr(otherError(e));
            } catch (...) {
                error = std::make_exception_ptr(
                    HttpError(HttpError::Kind::connection, ErrorKind::connection, QStringLiteral("Request failed")));
            }
        }
        if (!error) {
            try {
                response = finishResponse(std::move(response));
            } catch (...) {
                error = std::current_exception();
            }
        }
        QStringList lines;
        if (logging) {
            if (!error) {
                lines = responseLogLines(url, response, secret);
            } else {
                try {
                    std::rethrow_exception(error);
                } catch (const HttpError &e) {
                    lines = errorLogLines(url, e);
                }
            }
        }
        auto deliver = [promise, error, progress, impl, lines = std::move(lines),
                        response = std::move(response)]() mutable {
            impl->log(lines);
            if (error) {
                promise->setException(error);
            } else {
                if (progress)
                    progress->deliverEnd();
                promise->addResult(std::move(response));
            }
            promise->finish();
        };
        if (queue)
            queue->hold(std::move(deliver));
        else
            detail::postToMain(detail::applicationContext(), std::move(deliver));
    };

    if (logging)
        d->log(requestLogLines(request));
    QString problem;
    auto prepared = prepare(std::move(request), &problem);
    if (!prepared) {
        finish(std::make_exception_ptr(HttpError(HttpError::Kind::connection, ErrorKind::connection, problem)), {},
               nullptr);
        return future;
    }
    const std::shared_ptr<HttpRequestQueue::State> queue =
        prepared->request.queue ? prepared->request.queue->state() : nullptr;
    auto start = [impl = d, prepared = std::move(*prepared), progress, finish, queue]() mutable {
        // A body read from disk as it goes may take long: the answers before
        // it are not kept waiting for it.
        if (queue && !prepared.request.bodyFile.isEmpty())
            queue->handOver();
        asio::co_spawn(impl->io, impl->perform(std::move(prepared), progress),
                       [finish, queue](std::exception_ptr error, HttpResponse response) {
                           if (queue)
                               queue->next();
                           finish(error, std::move(response), queue.get());
                       });
    };
    if (queue)
        queue->submit(d->io, std::move(start));
    else
        start();
    return future;
}

HttpResponse LanHttpClient::sendAndWait(HttpRequest request, std::optional<std::chrono::milliseconds> deadline) const
{
    if (!request.cancel)
        request.cancel = std::make_shared<HttpCancelHandle>();
    const auto cancel = request.cancel;
    QString problem;
    auto prepared = prepare(std::move(request), &problem);
    if (!prepared)
        throw HttpError(HttpError::Kind::connection, ErrorKind::connection, problem);
    std::promise<HttpResponse> done;
    auto result = done.get_future();
    asio::co_spawn(d->io, d->perform(std::move(*prepared), nullptr),
                   [&done](std::exception_ptr error, HttpResponse response) {
                       if (error)
                           done.set_exception(error);
                       else
                           done.set_value(std::move(response));
                   });
    if (deadline && result.wait_for(*deadline) == std::future_status::timeout) {
        cancel->cancel();
        result.wait();
        throw HttpError(HttpError::Kind::timeout, ErrorKind::replyTimedOut,
                        QStringLiteral("No reply within %1 ms").arg(deadline->count()));
    }
    try {
        return finishResponse(result.get());
    } catch (const HttpError &) {
        throw;
    } catch (const std::exception &e) {
        throw otherError(e);
    }
}

QFuture<HttpResponse> LanHttpClient::get(const QString &url, const QString &fingerprint) const
{
    HttpRequest r;
    r.method = "GET";
    r.url = url;
    r.fingerprint = fingerprint;
    return send(std::move(r));
}

QFuture<HttpResponse> LanHttpClient::postJson(const QString &url, const QJsonValue &body,
                                              const QString &fingerprint) const
{
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.fingerprint = fingerprint;
    r.headers.append(qMakePair(QByteArray("content-type"), QByteArray("application/json")));
    if (body.isObject())
        r.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        r.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    else
        r.body = QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    return send(std::move(r));
}

QFuture<HttpResponse> LanHttpClient::postEmpty(const QString &url, const QString &fingerprint) const
{
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.fingerprint = fingerprint;
    return send(std::move(r));
}

} // namespace kvr
