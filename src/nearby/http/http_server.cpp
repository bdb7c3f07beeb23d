#include "nearby/http/http_server.h"

#include "core/logging/logger.h"
#include "core/util/file_limit.h"
#include "nearby/http/detail/connection_room.h"
#include "nearby/http/detail/file_thread.h"
#include "nearby/http/detail/future_bridge.h"
#include "nearby/http/detail/mapped_buffer.h"
#include "nearby/http/detail/network_error.h"
#include "nearby/http/detail/network_io.h"
#include "nearby/http/detail/read_ahead.h"
#include "nearby/http/detail/socket_progress.h"
#include "nearby/http/detail/tls.h"
#include "nearby/http/detail/tls_stream.h"
#include "nearby/http/detail/transfer_all.h"
#include "nearby/http/detail/write_behind.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <QPromise>

#include <malloc.h>
#include <poll.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace kvr {

static const Logger log("HttpServer");

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using TlsStream = detail::TlsStream;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// A small body's reading, an interim answer's writing.
constexpr auto kIdleTimeout = std::chrono::seconds(120);
// How often the answers in flight are looked at for progress.
constexpr auto kProgressInterval = std::chrono::seconds(1);
// Answers written and not yet taken by the peer, at most, before the next
// request is read: a client that sends requests ahead and reads nothing
// gets no further answers made for it.
constexpr std::size_t kMaxQueuedAnswers = 4;
// How often a connection over that count looks whether its peer took them:
// from the first, doubled each time up to the last.
constexpr auto kQueueLookFirst = std::chrono::milliseconds(2);
constexpr auto kQueueLookLast = std::chrono::milliseconds(250);
// After a refusal a connection is read and discarded (a lingering close)
// while its peer keeps sending: until the peer was quiet this long, for at
// most kLingerTime in all (nginx's figures).
constexpr auto kLingerQuiet = std::chrono::seconds(5);
constexpr auto kLingerTime = std::chrono::seconds(30);
// A buffered body is read this much at a time.
constexpr std::size_t kBodyPiece = 64 * 1024;
constexpr std::size_t kChunkSize = 1 << 20;
// A streamed body up to this length that arrived whole with its header is
// handed over at once (see ReadyBody).
constexpr qint64 kReadAheadLimit = 64 * 1024;
// Freed request buffers go back to the system this long after a connection
// ends, at most once in that time.
constexpr auto kTrimDelay = std::chrono::seconds(1);
// How often a handler's connection is looked at while data waits on it.
constexpr auto kSenderPollInterval = std::chrono::milliseconds(500);
// Newcomers that found the room about to come wait for it at most this many
// at once, and no more than a sixteenth of the open-file limit.
constexpr std::size_t kMaxRoomWaiters = 1024;

beast::tcp_stream &lowest(beast::tcp_stream &s) { return s; }
beast::tcp_stream &lowest(TlsStream &s) { return s.next_layer(); }

QByteArray toBytes(beast::string_view v) { return QByteArray(v.data(), qsizetype(v.size())); }

// Waits on the network thread for a value produced on the main thread.
template <class T>
struct MainResult {
    explicit MainResult(asio::io_context &io) : timer(io) { timer.expires_at(asio::steady_timer::time_point::max()); }
    asio::steady_timer timer;
    std::exception_ptr error;
    T value{};
};

// Hands a main-thread answer back to the network thread, once. An answer
// that never came (its server went before the post reached the main thread)
// arrives as a failure, so that its connection does not wait for ever.
template <class T>
struct MainReply {
    MainReply(asio::io_context &io, std::shared_ptr<MainResult<T>> result) : io(io), result(std::move(result)) {}
    ~MainReply()
    {
        if (!sent)
            send(std::make_exception_ptr(Error("The server closed before the request was handled")), {});
    }
    void send(std::exception_ptr error, T value)
    {
        if (std::exchange(sent, true))
            return;
        asio::post(io, [result = result, error, value = std::move(value)]() mutable {
            result->error = error;
            result->value = std::move(value);
            result->timer.cancel();
        });
    }

    asio::io_context &io;
    std::shared_ptr<MainResult<T>> result;
    bool sent = false;
};

void logFailure(const QString &what, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        log.warning(what, QString::fromUtf8(e.what()));
    } catch (...) {
        log.warning(what);
    }
}

// Waits for the answer a MainReply hands over; a failure becomes 500.
asio::awaitable<HttpServerResponse> awaitResponse(std::shared_ptr<MainResult<HttpServerResponse>> result, QString path)
{
    co_await result->timer.async_wait(kTuple);
    if (result->error) {
        logFailure(QStringLiteral("Handler of %1 failed").arg(path), result->error);
        co_return HttpServerResponse::text(500, "Internal Server Error");
    }
    co_return std::move(result->value);
}

// Runs the handler on the main thread, unless the server's context is gone by
// then, and waits for its answer; every failure of the handler becomes 500.
asio::awaitable<HttpServerResponse> runHandler(asio::io_context &io, QPointer<QObject> context, HttpHandler handler,
                                               HttpServerRequest request)
{
    auto result = std::make_shared<MainResult<HttpServerResponse>>(io);
    const QString path = request.path;
    auto reply = std::make_shared<MainReply<HttpServerResponse>>(io, result);
    detail::postToMain(std::move(context), [reply, handler = std::move(handler), request = std::move(request)] {
        auto deliver = [reply](std::exception_ptr error, HttpServerResponse response) {
            reply->send(error, std::move(response));
        };
        QFuture<HttpServerResponse> future;
        try {
            future = handler(request);
        } catch (...) {
            deliver(std::current_exception(), {});
            return;
        }
        // Taken on the thread that answers: a handler that answers from a
        // file thread (an upload once its file is saved) reaches the
        // connection without passing through the main thread again.
        detail::whenFinishedAnywhere<HttpServerResponse>(future, deliver);
    });
    reply.reset();
    co_return co_await awaitResponse(std::move(result), path);
}

// Waits for an answer that finishes on any thread; a failure becomes 500.
asio::awaitable<HttpServerResponse> awaitAnswer(asio::io_context &io, QFuture<HttpServerResponse> future, QString path)
{
    auto result = std::make_shared<MainResult<HttpServerResponse>>(io);
    auto reply = std::make_shared<MainReply<HttpServerResponse>>(io, result);
    detail::whenFinishedAnywhere<HttpServerResponse>(
        std::move(future),
        [reply](std::exception_ptr error, HttpServerResponse response) { reply->send(error, std::move(response)); });
    reply.reset();
    co_return co_await awaitResponse(std::move(result), path);
}

// Asks a route's gate on the main thread, like runHandler; a gate that throws
// refuses with 500.
asio::awaitable<std::optional<HttpServerResponse>> runGate(asio::io_context &io, QPointer<QObject> context,
                                                           const HttpGate &gate, HttpServerRequest request)
{
    auto result = std::make_shared<MainResult<std::optional<HttpServerResponse>>>(io);
    const QString path = request.path;
    auto reply = std::make_shared<MainReply<std::optional<HttpServerResponse>>>(io, result);
    detail::postToMain(std::move(context), [reply, gate, request = std::move(request)] {
        try {
            reply->send(nullptr, gate(request));
        } catch (...) {
            reply->send(std::current_exception(), {});
        }
    });
    reply.reset();
    co_await result->timer.async_wait(kTuple);
    if (result->error) {
        logFailure(QStringLiteral("Gate of %1 failed").arg(path), result->error);
        co_return HttpServerResponse::text(500, "Internal Server Error");
    }
    co_return std::move(result->value);
}

// The outcome behind HttpServerRequest::ended. Network thread only; settles
// as "gone" when dropped unsettled. The future is completed on the main
// thread, where its continuations run, like every other future of the server.
class RequestEnd {
public:
    RequestEnd() : m_promise(std::make_shared<QPromise<bool>>()) { m_promise->start(); }
    ~RequestEnd() { settle(true); }
    RequestEnd(const RequestEnd &) = delete;
    RequestEnd &operator=(const RequestEnd &) = delete;

    QFuture<bool> future() { return m_promise->future(); }
    void settle(bool gone)
    {
        if (m_settled)
            return;
        m_settled = true;
        detail::postToMain(detail::applicationContext(), [promise = m_promise, gone] {
            promise->addResult(gone);
            promise->finish();
        });
    }

private:
    std::shared_ptr<QPromise<bool>> m_promise;
    bool m_settled = false;
};

// Watches a connection while its request's handler works: when the sender
// closes it (or resets it), the request ends as gone at once rather than
// when the answer fails to go out, which may be much later. A connection
// with data waiting (a request sent ahead, TLS records) is looked at again
// every little while.
class SenderWatch : public std::enable_shared_from_this<SenderWatch> {
public:
    SenderWatch(asio::io_context &io, tcp::socket &socket, std::shared_ptr<RequestEnd> end)
        : m_socket(socket), m_retry(io), m_end(std::move(end))
    {}

    void start() { waitReadable(); }
    void stop()
    {
        m_stopped = true;
        m_retry.cancel();
        beast::error_code ec;
        m_socket.cancel(ec);
    }

private:
    void waitReadable()
    {
        m_socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](const beast::error_code &ec) {
            if (!self->m_stopped && !ec)
                self->look();
        });
    }

    void look()
    {
        pollfd p{m_socket.native_handle(), POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, 0) < 0)
            return;
        if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) {
            m_stopped = true;
            m_end->settle(true);
            return;
        }
        if (!(p.revents & POLLIN)) {
            waitReadable();
            return;
        }
        m_retry.expires_after(kSenderPollInterval);
        m_retry.async_wait([self = shared_from_this()](const beast::error_code &ec) {
            if (!self->m_stopped && !ec)
                self->look();
        });
    }

    tcp::socket &m_socket;
    asio::steady_timer m_retry;
    std::shared_ptr<RequestEnd> m_end;
    bool m_stopped = false;
};

using Clock = std::chrono::steady_clock;
using Phase = detail::ConnectionRoom::Phase;

// One open connection as the server counts it (network thread only). What
// it waits for, and so whether it may make room for a newcomer, is kept by
// the server's detail::ConnectionRoom: a connection in the middle of a
// request body, a handler's work or an answer keeps its place for as long as
// it keeps its deadline (the body's, the answer's stall time-out).
struct ConnectionSlot : detail::ConnectionRoom::Slot {
    beast::tcp_stream *stream = nullptr; // the lowest layer, once the connection's stream exists
    // For one writing or queued: what the kernel had moved of it when last
    // looked at, and how long the answer being written (or the answers
    // queued) may stand still before the connection closes.
    std::uint64_t moved = 0;
    Clock::duration stallTimeout{};
    // Where the answers written and not yet acknowledged end, oldest first
    // (see detail::SocketProgress::writtenEnd).
    std::deque<std::uint64_t> answerEnds;
    // The outcome of the request at hand, until its answer is written: a
    // connection closed to make room ends it as gone at once, even while its
    // handler still works (or waits for the user).
    std::shared_ptr<RequestEnd> request;
    // Of its buffered body, counted in the budget while it is read and until
    // its handler answers.
    qint64 bodyBytes = 0;
    bool readingBody = false;
    bool overBudget = false; // the body being read was refused for the budget

    void busy() { setPhase(Phase::working); }
    // Sending, its progress looked at: closed once it stands still for its
    // stall time-out.
    bool sending() const { return phase() == Phase::writing || phase() == Phase::queued; }
    // Drops the answers the peer has acknowledged; false when the socket
    // cannot be asked.
    bool noteAnswersTaken(bool withQueue, detail::SocketProgress *progress = nullptr)
    {
        const auto now = detail::socketProgress(fd(), withQueue);
        if (!now)
            return false;
        while (!answerEnds.empty() && answerEnds.front() <= now->acknowledged)
            answerEnds.pop_front();
        if (progress)
            *progress = *now;
        return true;
    }
};

} // namespace

struct HttpServer::Impl : std::enable_shared_from_this<Impl> {
    asio::io_context &io = detail::networkContext();
    HttpServerConfig config;
    std::shared_ptr<const HttpRouter> router;
    std::shared_ptr<asio::ssl::context> tls;
    tcp::acceptor acceptor{io};
    quint16 boundPort = 0;
    bool closed = false;
    // Lives on the main thread as long as the HttpServer object: handlers run
    // only while it does.
    QPointer<QObject> anchor;
    // Network thread only from here.
    std::unordered_map<ConnectionSlot *, std::shared_ptr<ConnectionSlot>> connections; // those counted
    // Which connection makes room for a newcomer, and which newcomer waits.
    std::unique_ptr<detail::ConnectionRoom> room;
    qint64 bufferedBytes = 0; // held by the buffered bodies being read
    asio::steady_timer trimTimer{io};
    bool trimPending = false;
    // Looks at the connections reading or writing while there are any.
    asio::steady_timer progressTimer{io};
    bool watchingProgress = false;
    // Closed on the main thread when the server closes: no early handler
    // runs (or still runs) afterwards.
    std::mutex earlyMutex;
    bool earlyClosed = false;

    void closeEarly()
    {
        std::lock_guard lock(earlyMutex);
        earlyClosed = true;
    }

    std::optional<QFuture<HttpServerResponse>> runEarly(const HttpRouter::Route &route,
                                                        const HttpServerRequest &request)
    {
        std::lock_guard lock(earlyMutex);
        if (earlyClosed)
            return std::nullopt;
        try {
            return route.early(request);
        } catch (...) {
            logFailure(QStringLiteral("Early handler of %1 failed").arg(request.path), std::current_exception());
            return std::nullopt;
        }
    }

    // Counts the room the server keeps; network thread.
    void setUpRoom(int maxConnections, std::size_t maxWaiters)
    {
        detail::ConnectionRoom::Limits limits;
        limits.connections = maxConnections;
        limits.perAddress = config.maxConnectionsPerAddress;
        if (config.knownAddress)
            limits.reserved = std::clamp(config.reservedConnections, 0, maxConnections / 4);
        limits.waiters = maxWaiters;
        limits.bodyGrace = config.bodyGrace;
        limits.bodyMinRate = config.bodyMinRate;
        limits.bodyTimeout = config.bodyTimeout;
        detail::ConnectionRoom::Hooks hooks;
        hooks.make = [this](const QString &) -> std::shared_ptr<detail::ConnectionRoom::Slot> {
            auto slot = std::make_shared<ConnectionSlot>();
            connections.emplace(slot.get(), slot);
            return slot;
        };
        hooks.close = [this](detail::ConnectionRoom::Slot &victim) {
            auto &slot = static_cast<ConnectionSlot &>(victim);
            drop(slot, slot.sending() || slot.sentAhead());
        };
        if (config.knownAddress)
            hooks.ask = [this](const QString &address) { askKnown(address); };
        room = std::make_unique<detail::ConnectionRoom>(io, limits, std::move(hooks));
    }

    // Counts a newcomer's connection (see detail::ConnectionRoom), asking
    // first whether its address is known where that decides. Where room is
    // about to come, the newcomer is not read but waits in turn; as its peer
    // sends its request (or goes), it moves up. None when there is no room,
    // or the server went meanwhile.
    asio::awaitable<std::shared_ptr<ConnectionSlot>> admit(tcp::socket &socket, QString address)
    {
        const int fd = socket.native_handle();
        auto arrival = room->arrive(address, fd, true);
        if (arrival.ask) {
            asio::steady_timer answered(io);
            answered.expires_at(asio::steady_timer::time_point::max());
            if (room->whenAnswered(address, [&answered] { answered.cancel(); }))
                co_await answered.async_wait(kTuple);
            if (closed)
                co_return nullptr;
            arrival = room->arrive(address, fd, false);
        }
        std::shared_ptr<detail::ConnectionRoom::Slot> slot = std::move(arrival.slot);
        if (const auto waiter = arrival.waiter) {
            asio::steady_timer timer(io);
            waiter->wake = [&timer] { timer.cancel(); };
            const bool watching = !waiter->spoken() && waiter->waiting();
            if (watching) {
                socket.async_wait(
                    tcp::socket::wait_read, [self = shared_from_this(), waiter, fd](const beast::error_code &ec) {
                        if (ec || !waiter->waiting())
                            return;
                        pollfd p{fd, POLLIN | POLLRDHUP, 0};
                        const bool gone = ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
                        self->room->spoke(*waiter, gone);
                    });
            }
            while (waiter->waiting() && !closed && Clock::now() < waiter->deadline()) {
                timer.expires_at(waiter->deadline());
                co_await timer.async_wait(kTuple);
            }
            waiter->wake = nullptr;
            if (!closed)
                room->leave(*waiter);
            if (watching) {
                beast::error_code ec;
                socket.cancel(ec);
            }
            slot = waiter->admitted();
        }
        if (closed || !slot)
            co_return nullptr;
        slot->setFd(fd);
        co_return std::static_pointer_cast<ConnectionSlot>(slot);
    }

    // Asks on the main thread whether the address is known
    // (HttpServerConfig::knownAddress) and tells the room.
    void askKnown(const QString &address)
    {
        auto result = std::make_shared<MainResult<bool>>(io);
        auto reply = std::make_shared<MainReply<bool>>(io, result);
        detail::postToMain(anchor, [reply, known = config.knownAddress, address] {
            bool answer = false;
            try {
                answer = known(address);
            } catch (...) {
                logFailure(QStringLiteral("Asking whether %1 is known failed").arg(address), std::current_exception());
            }
            reply->send(nullptr, answer);
        });
        reply.reset();
        result->timer.async_wait([self = shared_from_this(), result, address](const beast::error_code &) {
            if (!self->closed)
                self->room->answered(address, !result->error && result->value);
        });
    }

    // Takes what the kernel moved of the slot's connection since it was last
    // looked at; true when anything did.
    bool lookForProgress(ConnectionSlot &slot, Clock::time_point now)
    {
        const auto progress = detail::socketProgress(slot.fd());
        if (!progress || progress->moved() == slot.moved)
            return false;
        slot.moved = progress->moved();
        slot.progressed(now);
        return true;
    }

    // Stops counting the connection and closes it; its coroutine ends on
    // the error. With `reset`, for an answer its peer does not take, what
    // is still queued for it goes at once (the peer gets a reset), where a
    // plain close would leave the system sending it for minutes.
    void drop(ConnectionSlot &victim, bool reset)
    {
        release(victim);
        if (victim.request)
            victim.request->settle(true);
        if (victim.stream) {
            beast::error_code ec;
            if (reset)
                victim.stream->socket().set_option(asio::socket_base::linger(true, 0), ec);
            else
                victim.stream->socket().shutdown(tcp::socket::shutdown_both, ec);
            victim.stream->close();
        }
    }

    // The connection starts writing, or waiting for its peer to take the
    // answers it sent ahead for: its progress is looked at from now on, and
    // it closes once it stands still for `stallTimeout`.
    void startSending(ConnectionSlot &slot, Phase phase, Clock::duration stallTimeout)
    {
        slot.send(phase, Clock::now());
        slot.stallTimeout = stallTimeout;
        if (const auto progress = detail::socketProgress(slot.fd()))
            slot.moved = progress->moved();
        watchProgress();
    }

    void watchProgress()
    {
        if (std::exchange(watchingProgress, true))
            return;
        progressTimer.expires_after(std::min<Clock::duration>(kProgressInterval, config.writeStallTimeout / 4));
        progressTimer.async_wait([self = shared_from_this()](const beast::error_code &ec) {
            self->watchingProgress = false;
            if (!ec && !self->closed)
                self->lookAtMoving();
        });
    }

    // Notes the progress of every connection sending, and closes those
    // whose answer has stood still past its stall time-out.
    void lookAtMoving()
    {
        const auto now = Clock::now();
        std::vector<ConnectionSlot *> stalled;
        bool anyMoving = false;
        for (const auto &[key, slot] : connections) {
            if (!slot->sending())
                continue;
            if (!lookForProgress(*slot, now) && now - slot->since() >= slot->stallTimeout)
                stalled.push_back(slot.get());
            else
                anyMoving = true;
        }
        for (ConnectionSlot *slot : stalled) {
            log.info(QStringLiteral("A connection from %1 took nothing of its answer for %2 s: closed")
                         .arg(slot->remote())
                         .arg(std::chrono::duration_cast<std::chrono::seconds>(now - slot->since()).count()));
            drop(*slot, true);
        }
        if (anyMoving)
            watchProgress();
    }

    // Stops counting the connection (once).
    void release(ConnectionSlot &slot)
    {
        const auto counted = connections.find(&slot);
        if (counted == connections.end())
            return;
        // Kept alive until it is out of the room's sets.
        const std::shared_ptr<ConnectionSlot> keep = std::move(counted->second);
        connections.erase(counted);
        releaseBody(slot);
        room->remove(slot);
        // The allocator keeps what a connection's buffers and bodies freed;
        // hand it back once the burst is over.
        if (trimPending)
            return;
        trimPending = true;
        trimTimer.expires_after(kTrimDelay);
        trimTimer.async_wait([self = shared_from_this()](const beast::error_code &) {
            self->trimPending = false;
            malloc_trim(0);
        });
    }

    // A piece more of the slot's buffered body. Over the budget the largest
    // of the bodies still being read is refused: its slot is marked and its
    // read cancelled (this very slot's, maybe). A body read whole keeps its
    // share until its handler answered.
    void holdBody(ConnectionSlot &slot, qint64 bytes)
    {
        slot.bodyBytes += bytes;
        bufferedBytes += bytes;
        while (bufferedBytes > config.bufferedBodyBudget) {
            ConnectionSlot *largest = nullptr;
            for (const auto &[key, other] : connections) {
                if (other->readingBody && other->bodyBytes > 0 && (!largest || other->bodyBytes > largest->bodyBytes))
                    largest = other.get();
            }
            if (!largest)
                break;
            releaseBody(*largest);
            largest->overBudget = true;
            if (largest != &slot && largest->stream)
                largest->stream->cancel();
        }
    }

    void releaseBody(ConnectionSlot &slot)
    {
        bufferedBytes -= slot.bodyBytes;
        slot.bodyBytes = 0;
        slot.readingBody = false;
    }

    void closeNow()
    {
        closed = true;
        beast::error_code ec;
        acceptor.close(ec);
        for (auto &[key, slot] : connections) {
            slot->bodyBytes = 0;
            if (slot->stream) {
                slot->stream->socket().shutdown(tcp::socket::shutdown_both, ec);
                slot->stream->close();
            }
        }
        const auto counted = std::move(connections);
        connections.clear();
        bufferedBytes = 0;
        trimTimer.cancel();
        progressTimer.cancel();
        if (room)
            room->clear();
    }
};

namespace {

// The body of a request on a streamed route: read by the connection's
// coroutine once a handler asks for it.
template <class Stream>
class StreamedBody final : public RequestBody, public std::enable_shared_from_this<StreamedBody<Stream>> {
public:
    StreamedBody(HttpServer::Impl &server, ConnectionSlot *slot, Stream &stream, beast::flat_buffer &buffer,
                 http::request_parser<http::buffer_body> &parser, bool expectContinue, qint64 length)
        : m_io(server.io), m_server(server), m_slot(slot), m_stream(stream), m_buffer(buffer), m_parser(parser),
          m_expectContinue(expectContinue), m_length(length), m_pieceTimeout(server.config.streamTimeout),
          m_finished(server.io)
    {
        m_finished.expires_at(asio::steady_timer::time_point::max());
    }

    qint64 contentLength() const override { return m_length; }

    QFuture<qint64> pipeTo(std::shared_ptr<BodySink> sink) override
    {
        auto promise = std::make_shared<QPromise<qint64>>();
        promise->start();
        auto future = promise->future();
        asio::post(m_io, [self = this->shared_from_this(), sink = std::move(sink), promise]() mutable {
            self->startPipe(std::move(sink), std::move(promise));
        });
        return future;
    }

    // Network thread: the connection has moved past this request.
    void detach() { m_detached = true; }
    bool running() const { return m_running; }
    bool completed() const { return m_completed; }
    asio::steady_timer &finishedSignal() { return m_finished; }

private:
    void startPipe(std::shared_ptr<BodySink> sink, std::shared_ptr<QPromise<qint64>> promise)
    {
        if (m_detached || m_started) {
            detail::postToMain(detail::applicationContext(), [promise] {
                promise->setException(std::make_exception_ptr(Error("The request body is no longer available")));
                promise->finish();
            });
            return;
        }
        m_started = true;
        m_running = true;
        asio::co_spawn(m_io, pipe(std::move(sink)),
                       [self = this->shared_from_this(), promise](std::exception_ptr error, qint64 total) {
                           self->m_running = false;
                           self->m_completed = !error;
                           self->m_finished.cancel();
                           detail::postToMain(detail::applicationContext(), [promise, error, total] {
                               if (error)
                                   promise->setException(error);
                               else
                                   promise->addResult(total);
                               promise->finish();
                           });
                       });
    }

    asio::awaitable<qint64> pipe(std::shared_ptr<BodySink> sink)
    {
        if (m_expectContinue) {
            http::response<http::empty_body> cont{http::status::continue_, 11};
            lowest(m_stream).expires_after(kIdleTimeout);
            auto [ec, n] = co_await http::async_write(m_stream, cont, kTuple);
            if (ec)
                throw detail::receivedBodyError(ec);
        }
        // A body shorter than a chunk gets a buffer of its own length: a
        // whole chunk for every small upload costs more than the upload.
        // Every chunk is written on a file thread, one chunk behind the
        // network, two chunks taking turns.
        const std::size_t chunkSize = m_length > 0 ? std::min(std::size_t(m_length), kChunkSize) : kChunkSize;
        detail::WriteBehind writer(m_io.get_executor(), std::move(sink), chunkSize);
        qint64 total = 0;
        std::exception_ptr error;
        // Mid-request: it keeps its place while pieces keep their deadline.
        m_slot->setPhase(Phase::reading);
        try {
            total = co_await readInto(writer);
        } catch (...) {
            error = std::current_exception();
        }
        m_slot->busy();
        if (!error) {
            try {
                co_await writer.finish();
            } catch (...) {
                error = std::current_exception();
            }
        }
        if (error) {
            // The sink is left alone only once its last chunk is written.
            co_await writer.settle();
            std::rethrow_exception(error);
        }
        co_return total;
    }

    asio::awaitable<qint64> readInto(detail::WriteBehind &writer)
    {
        const std::size_t chunkSize = writer.chunkSize();
        qint64 total = 0;
        if (m_length >= 0) {
            // A known length is read straight into the chunk: first what came
            // with the header, then from the connection, never past the body,
            // so the next request stays where the header reader finds it. A
            // chunked body goes through the parser below.
            while (total < m_length) {
                char *buffer = writer.buffer();
                const std::size_t want = std::size_t(std::min<qint64>(qint64(chunkSize), m_length - total));
                std::size_t got = asio::buffer_copy(asio::buffer(buffer, want), m_buffer.data());
                m_buffer.consume(got);
                if (got < want) {
                    lowest(m_stream).expires_after(m_pieceTimeout);
                    auto [ec, n] = co_await asio::async_read(m_stream, asio::buffer(buffer + got, want - got),
                                                             detail::TransferAll{}, kTuple);
                    if (ec)
                        throw detail::receivedBodyError(ec);
                    got += n;
                }
                co_await writer.submit(got);
                total += qint64(got);
            }
            lowest(m_stream).expires_never();
            co_return total;
        }
        // Read through the connection's buffer: a large one keeps the reads
        // at their largest (the connection shrinks it again afterwards).
        m_buffer.reserve(kChunkSize);
        while (!m_parser.is_done()) {
            m_parser.get().body().data = writer.buffer();
            m_parser.get().body().size = chunkSize;
            lowest(m_stream).expires_after(m_pieceTimeout);
            auto [ec, n] = co_await http::async_read(m_stream, m_buffer, m_parser, kTuple);
            if (ec == http::error::need_buffer)
                ec = {};
            if (ec)
                throw detail::receivedBodyError(ec);
            const std::size_t got = chunkSize - m_parser.get().body().size;
            if (got > 0) {
                co_await writer.submit(got);
                total += qint64(got);
            }
        }
        lowest(m_stream).expires_never();
        co_return total;
    }

    asio::io_context &m_io;
    HttpServer::Impl &m_server;
    ConnectionSlot *m_slot;
    Stream &m_stream;
    beast::flat_buffer &m_buffer;
    http::request_parser<http::buffer_body> &m_parser;
    bool m_expectContinue;
    qint64 m_length;
    std::chrono::milliseconds m_pieceTimeout; // for each piece of the body to arrive
    asio::steady_timer m_finished;
    bool m_detached = false;
    bool m_started = false;
    bool m_running = false;
    bool m_completed = false;
};

// A small streamed body that arrived whole with its header: handed to the
// sink on a file thread straight from the thread that asks for it, which
// spares each small upload a round trip through the network thread.
class ReadyBody final : public RequestBody {
public:
    explicit ReadyBody(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    qint64 contentLength() const override { return m_bytes.size(); }

    QFuture<qint64> pipeTo(std::shared_ptr<BodySink> sink) override
    {
        if (m_started)
            return QtFuture::makeExceptionalFuture<qint64>(
                std::make_exception_ptr(Error("The request body is no longer available")));
        m_started = true;
        auto promise = std::make_shared<QPromise<qint64>>();
        promise->start();
        auto future = promise->future();
        asio::post(detail::fileThreads(), [bytes = std::exchange(m_bytes, {}), sink = std::move(sink), promise] {
            std::exception_ptr error;
            try {
                if (!bytes.isEmpty())
                    sink->write(bytes.constData(), bytes.size());
                sink->finish();
            } catch (...) {
                error = std::current_exception();
            }
            detail::postToMain(detail::applicationContext(), [promise, error, total = qint64(bytes.size())] {
                if (error)
                    promise->setException(error);
                else
                    promise->addResult(total);
                promise->finish();
            });
        });
        return future;
    }

private:
    QByteArray m_bytes;
    bool m_started = false;
};

// Writes an answer. It has no deadline of its own: the server closes the
// connection once the answer stands still for the write stall time-out, or
// the answer's own when that is longer (HttpServer::Impl::lookAtMoving), so a
// peer that reads slowly but steadily gets all of it.
template <class Stream>
asio::awaitable<bool> writeResponse(HttpServer::Impl &server, ConnectionSlot *slot, Stream &stream,
                                    const HttpServerResponse &response, unsigned version, bool keepAlive)
{
    lowest(stream).expires_never();
    const Clock::duration stallTimeout = std::max<Clock::duration>(
        server.config.writeStallTimeout, response.stallTimeout.value_or(std::chrono::milliseconds::zero()));
    server.startSending(*slot, Phase::writing, stallTimeout);
    const auto status = static_cast<http::status>(response.status);
    auto setHeaders = [&](auto &res) {
        res.keep_alive(keepAlive);
        if (!response.contentType.isEmpty())
            res.set(http::field::content_type, response.contentType.toStdString());
        for (const auto &[name, value] : response.headers)
            res.set(name.toStdString(), value.toStdString());
    };
    beast::error_code ec;
    if (!response.bodyFile.isEmpty()) {
        // Streamed from disk in large chunks read on a file thread, one chunk
        // ahead of the connection. The length is the file's when it is
        // opened; a file that shrinks meanwhile ends the connection short of
        // it, never padded.
        detail::OpenFile file;
        try {
            auto open = [path = response.bodyFile] { return detail::openForStreaming(path); };
            file = co_await detail::onFileThread(open);
        } catch (const Error &e) {
            log.warning(QStringLiteral("Cannot open a file for a response"), e.message());
            co_return false;
        }
        const std::uint64_t size = file.size;
        http::response<http::buffer_body> res{status, version};
        setHeaders(res);
        res.content_length(size);
        res.body().data = nullptr;
        res.body().size = 0;
        res.body().more = size > 0;
        http::response_serializer<http::buffer_body> serializer{res};
        if (size == 0) {
            std::tie(ec, std::ignore) = co_await http::async_write(stream, serializer, kTuple);
        } else {
            // The header goes out with the first chunk.
            detail::ReadAhead reader(co_await asio::this_coro::executor, std::move(file), response.bodyFile,
                                     kChunkSize);
            std::uint64_t sent = 0;
            while (!ec && sent < size) {
                std::pair<char *, std::size_t> chunk;
                slot->busy(); // on the disk, not on the peer
                try {
                    chunk = co_await reader.next();
                } catch (const Error &e) {
                    log.warning(QStringLiteral("A response's file broke off"), e.message());
                    co_return false;
                }
                res.body().data = chunk.first;
                res.body().size = chunk.second;
                res.body().more = sent + chunk.second < size;
                server.startSending(*slot, Phase::writing, stallTimeout);
                std::tie(ec, std::ignore) = co_await http::async_write(stream, serializer, kTuple);
                if (ec == http::error::need_buffer)
                    ec = {};
                sent += chunk.second;
            }
        }
    } else {
        http::response<http::string_body> res{status, version};
        setHeaders(res);
        if (response.status != 204 && response.status >= 200) {
            res.body().assign(response.body.constData(), std::size_t(response.body.size()));
            res.prepare_payload();
        }
        std::tie(ec, std::ignore) = co_await http::async_write(stream, res, kTuple);
    }
    lowest(stream).expires_never();
    co_return !ec;
}

// After refusing a request whose input is not read whole the connection
// closes; reading what the sender still sends for a moment (a lingering
// close) lets it finish writing and read the refusal, where an abrupt close
// would reset the connection under its feet. Meanwhile the connection only
// waits on its peer, and may make room for another.
template <class Stream>
asio::awaitable<void> drainAndClose(Stream &stream, ConnectionSlot *slot)
{
    slot->wait(Phase::lingering, Clock::now());
    beast::error_code ec;
    if constexpr (!std::is_same_v<Stream, TlsStream>)
        lowest(stream).socket().shutdown(tcp::socket::shutdown_send, ec);
    // What is read is thrown away: every lingering connection reads into
    // the same place.
    static char sink[64 * 1024];
    const auto end = Clock::now() + kLingerTime;
    for (;;) {
        lowest(stream).expires_after(std::min<Clock::duration>(kLingerQuiet, end - Clock::now()));
        auto [readError, n] = co_await stream.async_read_some(asio::buffer(sink), kTuple);
        if (readError)
            break;
    }
    lowest(stream).socket().close(ec);
}

// The answer to a request refused by the server itself.
HttpServerResponse refusalOf(int status)
{
    switch (status) {
    case 400: return HttpServerResponse::text(400, "Bad Request");
    case 413: return HttpServerResponse::text(413, "Payload Too Large");
    case 431: return HttpServerResponse::text(431, "Request Header Fields Too Large");
    case 501: return HttpServerResponse::text(501, "Not Implemented");
    default: return HttpServerResponse::text(503, "Service Unavailable");
    }
}

// Answers a refusal, then closes gracefully. (Only scalars cross into this
// coroutine: the answer is made in its own frame.)
template <class Stream>
asio::awaitable<void> refuse(HttpServer::Impl &server, Stream &stream, ConnectionSlot *slot, int status,
                             unsigned version)
{
    slot->busy();
    const HttpServerResponse response = refusalOf(status);
    if (co_await writeResponse(server, slot, stream, response, version, false))
        co_await drainAndClose(stream, slot);
}

// An error of the request's own making (not of the connection).
bool malformed(const beast::error_code &ec)
{
    return ec.category() == http::make_error_code(http::error::bad_method).category();
}

// Reads a buffered route's body into `body` a piece at a time: each piece
// (64 KiB, or the end) must come within the body time-out, and counts in the
// budget of all buffered bodies as it arrives; the caller releases the
// body's share once its handler answered. A body of known length is read
// past the connection's buffer straight into its own memory, a chunked one
// through the parser. Answers the status of a refusal when the body is over
// its limit (413), malformed (400) or over the budget (503), else 0; sets
// `broken` when the connection broke or timed out.
template <class Stream>
asio::awaitable<int> readBufferedBody(HttpServer::Impl &server, ConnectionSlot *slot, Stream &stream,
                                      beast::flat_buffer &buffer, http::request_parser<http::empty_body> &head,
                                      qint64 limit, qint64 length, QByteArray &body, bool &broken)
{
    detail::MappedBuffer bytes;
    slot->readingBody = true;
    slot->overBudget = false;
    // From its first wait on the peer, the body is measured for lagging.
    bool waited = false;
    auto awaitPeer = [&] {
        if (!std::exchange(waited, true))
            slot->awaitBody(bytes.size() + buffer.size(), Clock::now());
        slot->setPhase(Phase::body);
    };
    // Counts what a piece brought; false once the body is refused for the budget.
    auto arrived = [&](std::size_t got) {
        bytes.commit(got);
        server.holdBody(*slot, qint64(got));
        return !slot->overBudget;
    };
    if (length >= 0) {
        const std::size_t ahead = std::min(buffer.size(), std::size_t(length));
        if (ahead > 0) {
            asio::buffer_copy(asio::buffer(bytes.prepare(ahead), ahead), buffer.data());
            buffer.consume(ahead);
            if (!arrived(ahead))
                co_return 503;
        }
        while (qint64(bytes.size()) < length) {
            const std::size_t want = std::size_t(std::min<qint64>(kBodyPiece, length - qint64(bytes.size())));
            char *into = bytes.prepare(want);
            awaitPeer();
            lowest(stream).expires_after(server.config.bodyTimeout);
            auto [ec, n] = co_await asio::async_read(stream, asio::buffer(into, want), detail::TransferAll{}, kTuple);
            if (slot->overBudget)
                co_return 503;
            if (ec) {
                broken = true;
                co_return 0;
            }
            if (!arrived(n))
                co_return 503;
        }
    } else {
        http::request_parser<http::buffer_body> parser{std::move(head)};
        parser.body_limit(std::uint64_t(limit));
        while (!parser.is_done()) {
            parser.get().body().data = bytes.prepare(kBodyPiece);
            parser.get().body().size = kBodyPiece;
            awaitPeer();
            lowest(stream).expires_after(server.config.bodyTimeout);
            auto [ec, n] = co_await http::async_read(stream, buffer, parser, kTuple);
            if (ec == http::error::need_buffer)
                ec = {};
            if (slot->overBudget)
                co_return 503;
            if (ec == http::error::body_limit)
                co_return 413;
            if (ec && malformed(ec))
                co_return 400;
            if (ec) {
                broken = true;
                co_return 0;
            }
            if (!arrived(kBodyPiece - parser.get().body().size))
                co_return 503;
        }
    }
    slot->busy();
    slot->readingBody = false;
    lowest(stream).expires_never();
    body = bytes.take();
    co_return 0;
}

template <class Stream>
asio::awaitable<void> shutdownStream(Stream &stream)
{
    beast::error_code ec;
    if constexpr (std::is_same_v<Stream, TlsStream>) {
        lowest(stream).expires_after(std::chrono::seconds(2));
        std::tie(ec) = co_await stream.async_shutdown(kTuple);
    }
    lowest(stream).socket().shutdown(tcp::socket::shutdown_send, ec);
}

// Whether the request's transfer codings are the one this server reads: a
// body is either of a known length or chunked, and nothing else.
bool onlyChunked(const http::request_parser<http::empty_body>::value_type &header)
{
    int chunked = 0;
    bool named = false;
    for (const auto &field : header) {
        if (field.name() != http::field::transfer_encoding)
            continue;
        named = true;
        for (const QByteArray &coding : toBytes(field.value()).split(',')) {
            const QByteArray name = coding.trimmed().toLower();
            if (name.isEmpty())
                continue;
            if (name != "chunked")
                return false;
            ++chunked;
        }
    }
    return !named || chunked == 1;
}

// Runs a handler while watching its connection (see SenderWatch): for the
// buffered routes, whose handlers may wait long (an offer waits for the user)
// and never read from the connection.
template <class Stream>
asio::awaitable<HttpServerResponse> runWatched(asio::io_context &io, QPointer<QObject> context, Stream &stream,
                                               const HttpHandler &handler, HttpServerRequest request,
                                               const std::shared_ptr<RequestEnd> &end)
{
    auto watch = std::make_shared<SenderWatch>(io, lowest(stream).socket(), end);
    watch->start();
    HttpServerResponse response = co_await runHandler(io, std::move(context), handler, std::move(request));
    watch->stop();
    co_return response;
}

// Notes where the answer just written ends; while more than a few answers
// wait unacknowledged (a client that sends requests ahead and reads none of
// the answers), waits for the peer to take them before the next request is
// read. Meanwhile the connection waits on its peer: it may make room for a
// newcomer at once, and it closes once its answers stand still for the write
// stall time-out. False when the connection went meanwhile.
asio::awaitable<bool> awaitAnswersTaken(HttpServer::Impl &server, ConnectionSlot *slot)
{
    detail::SocketProgress progress;
    if (!slot->noteAnswersTaken(true, &progress))
        co_return true;
    if (progress.unacknowledged > 0)
        slot->answerEnds.push_back(progress.writtenEnd());
    if (slot->answerEnds.size() <= kMaxQueuedAnswers)
        co_return true;
    server.startSending(*slot, Phase::queued, server.config.writeStallTimeout);
    asio::steady_timer look(server.io);
    for (auto wait = std::chrono::duration_cast<Clock::duration>(kQueueLookFirst);
         slot->answerEnds.size() > kMaxQueuedAnswers; wait = std::min<Clock::duration>(wait * 2, kQueueLookLast)) {
        look.expires_after(wait);
        co_await look.async_wait(kTuple);
        if (!slot->counted() || server.closed || !slot->noteAnswersTaken(false))
            co_return false;
    }
    co_return true;
}

template <class Stream>
asio::awaitable<void> serveRequests(std::shared_ptr<HttpServer::Impl> server, ConnectionSlot *slot, Stream &stream,
                                    QString remote, QString clientFingerprint = {})
{
    // Holds a request's header and what comes with it. Beast reads at most
    // 64 KiB at once, and as much as the buffer has room for: with 64 KiB a
    // small upload arrives whole with its header (a buffer that stays at its
    // first read size makes uploads crawl). Bodies of known length are read
    // past it; it grows only under a header near its limit or a chunked
    // upload, and shrinks back before the next request.
    beast::flat_buffer buffer;
    const auto &config = server->config;
    for (bool first = true;; first = false) {
        if (buffer.capacity() != kBodyPiece) {
            buffer.shrink_to_fit();
            buffer.reserve(kBodyPiece);
        }
        http::request_parser<http::empty_body> head;
        head.header_limit(std::uint32_t(config.headerLimit));
        head.body_limit(boost::none);
        // Waiting for a request: a new connection's first header, or a
        // kept-alive connection's next one.
        slot->wait(first ? Phase::opening : Phase::idle, Clock::now());
        lowest(stream).expires_after(first ? config.headerTimeout : config.keepAliveTimeout);
        auto [readError, readBytes] = co_await http::async_read_header(stream, buffer, head, kTuple);
        // The parser checks its limit only while the header is incomplete, so
        // a header that arrives in one read is measured here.
        if (readError == http::error::header_limit || (!readError && qint64(readBytes) > config.headerLimit)) {
            co_await refuse(*server, stream, slot, 431, 11);
            co_return;
        }
        if (readError) {
            if (malformed(readError) && readError != http::error::end_of_stream) {
                co_await refuse(*server, stream, slot, 400, 11);
            }
            co_return;
        }
        slot->busy();
        if (!slot->answerEnds.empty() && slot->noteAnswersTaken(false))
            slot->setSentAhead(!slot->answerEnds.empty());
        // A request with no body that has the next one behind it already was
        // sent ahead too, however quickly the answers before it were taken
        // in: an honest client waits for each answer before it asks again.
        if (head.is_done() && buffer.size() > 0)
            slot->setSentAhead(true);
        const auto &header = head.get();
        const unsigned version = header.version();
        bool keepAlive = header.keep_alive();
        if (!onlyChunked(header)) {
            // Another coding would reach the handler still encoded.
            co_await refuse(*server, stream, slot, 501, version);
            co_return;
        }
        const std::string target(header.target());
        const auto queryAt = target.find('?');

        HttpServerRequest request;
        request.method = toBytes(header.method_string());
        request.path = QString::fromUtf8(target.substr(0, queryAt));
        if (queryAt != std::string::npos)
            request.query = QUrlQuery(QString::fromUtf8(target.substr(queryAt + 1)));
        for (const auto &field : header)
            request.headers.insert(toBytes(field.name_string()).toLower(), toBytes(field.value()));
        request.remoteAddress = remote;
        request.clientFingerprint = clientFingerprint;
        const auto end = std::make_shared<RequestEnd>();
        request.ended = end->future();
        slot->request = end;
        const bool expectContinue = beast::iequals(header[http::field::expect], "100-continue");
        const qint64 length = header.has_content_length() && head.content_length() ? qint64(*head.content_length())
                                                                                   : (head.is_done() ? 0 : -1);

        HttpServerResponse response;
        bool bodyLeftUnread = false;
        bool smallRun = false;
        const HttpRouter::Route *route = server->router->find(request.method, request.path);
        std::optional<HttpServerResponse> refused;
        if (!route)
            refused = HttpServerResponse::text(404, "Route not found");
        else if (route->gate)
            refused = co_await runGate(server->io, server->anchor, route->gate, request);
        if (server->closed)
            co_return;
        const qint64 bodyLimit = route && route->bodyLimit >= 0 ? route->bodyLimit : config.bodyLimit;
        if (refused) {
            response = std::move(*refused);
            if (!head.is_done()) {
                keepAlive = false; // the body is left unread
                bodyLeftUnread = true;
            }
        } else if (route->bodyMode == BodyMode::buffered) {
            if (length > bodyLimit) {
                // The limit is checked when the header is parsed, which has
                // happened already: check the announced length here.
                co_await refuse(*server, stream, slot, 413, version);
                co_return;
            }
            // The body counts in the budget until its handler answered.
            struct BodyShare {
                HttpServer::Impl &server;
                ConnectionSlot &slot;
                ~BodyShare() { server.releaseBody(slot); }
            } share{*server, *slot};
            if (!head.is_done()) {
                if (expectContinue) {
                    http::response<http::empty_body> cont{http::status::continue_, 11};
                    auto [ec, n] = co_await http::async_write(stream, cont, kTuple);
                    if (ec)
                        co_return;
                }
                bool broken = false;
                const int badBody = co_await readBufferedBody(*server, slot, stream, buffer, head, bodyLimit, length,
                                                              request.body, broken);
                if (badBody) {
                    server->releaseBody(*slot);
                    co_await refuse(*server, stream, slot, badBody, version);
                }
                if (badBody || broken || server->closed)
                    co_return;
            }
            lowest(stream).expires_never();
            response = co_await runWatched(server->io, server->anchor, stream, route->handler, std::move(request), end);
        } else if (!head.is_done() && !expectContinue && length > 0 && length <= kReadAheadLimit &&
                   qint64(buffer.size()) >= length) {
            http::request_parser<http::string_body> full{std::move(head)};
            lowest(stream).expires_after(kIdleTimeout);
            auto [ec, n] = co_await http::async_read(stream, buffer, full, kTuple);
            if (ec)
                co_return;
            const auto &body = full.get().body();
            request.bodyStream = std::make_shared<ReadyBody>(QByteArray(body.data(), qsizetype(body.size())));
            lowest(stream).expires_never();
            // One of many small uploads, most likely: the next follows its answer.
            smallRun = true;
            detail::stayAwake();
            std::optional<QFuture<HttpServerResponse>> early;
            if (route->early)
                early = server->runEarly(*route, request);
            if (early)
                response = co_await awaitAnswer(server->io, std::move(*early), request.path);
            else
                response = co_await runHandler(server->io, server->anchor, route->handler, std::move(request));
        } else {
            const bool bodyDone = head.is_done();
            http::request_parser<http::buffer_body> bodyParser{std::move(head)};
            bodyParser.body_limit(boost::none);
            auto body = std::make_shared<StreamedBody<Stream>>(*server, slot, stream, buffer, bodyParser,
                                                               expectContinue && !bodyDone, length);
            request.bodyStream = body;
            lowest(stream).expires_never();
            response = co_await runHandler(server->io, server->anchor, route->handler, std::move(request));
            if (body->running())
                co_await body->finishedSignal().async_wait(kTuple);
            body->detach();
            if (!bodyDone && !body->completed()) {
                keepAlive = false; // the body was refused or broke off
                bodyLeftUnread = true;
            }
        }

        if (server->closed)
            co_return;
        if (!co_await writeResponse(*server, slot, stream, response, version, keepAlive))
            co_return;
        if (smallRun)
            detail::stayAwake();
        end->settle(false);
        slot->request.reset();
        if (bodyLeftUnread) {
            co_await drainAndClose(stream, slot);
            co_return;
        }
        if (!keepAlive) {
            co_await shutdownStream(stream);
            co_return;
        }
        if (!co_await awaitAnswersTaken(*server, slot))
            co_return;
    }
}

asio::awaitable<void> serveConnection(std::shared_ptr<HttpServer::Impl> server, tcp::socket socket)
{
    beast::error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    const auto endpoint = socket.remote_endpoint(ec);
    QString remote;
    if (!ec) {
        auto address = endpoint.address();
        if (address.is_v6() && address.to_v6().is_v4_mapped())
            address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
        remote = QString::fromStdString(address.to_string());
    }
    std::shared_ptr<ConnectionSlot> slot = co_await server->admit(socket, remote);
    if (server->closed) {
        socket.close(ec);
        co_return;
    }
    if (!slot || !slot->counted()) {
        // No room, every connection busy (or, let in after waiting, its place
        // went to fair share before it could take it): a plain connection is
        // told so, best effort, without waiting; either kind is closed at
        // once, which frees its descriptor.
        if (!server->tls) {
            static constexpr char kBusy[] = "HTTP/1.1 503 Service Unavailable\r\ncontent-type: text/plain; "
                                            "charset=utf-8\r\ncontent-length: 19\r\nconnection: close\r\n\r\n"
                                            "Service Unavailable";
            socket.non_blocking(true, ec);
            socket.send(asio::buffer(kBusy, sizeof kBusy - 1), 0, ec);
            socket.shutdown(tcp::socket::shutdown_send, ec);
        }
        // What it sent already is read first: closing over unread input
        // would reset the connection, and its peer might lose the answer.
        static char sink[16 * 1024];
        for (int pieces = 0; pieces < 4 && ::recv(socket.native_handle(), sink, sizeof sink, MSG_DONTWAIT) > 0;)
            ++pieces;
        socket.close(ec);
        co_return;
    }
    // Uncounts the connection however it ends.
    struct Release {
        HttpServer::Impl &server;
        ConnectionSlot &slot;
        ~Release()
        {
            slot.stream = nullptr;
            server.release(slot);
        }
    } release{*server, *slot};
    if (server->tls) {
        TlsStream stream(beast::tcp_stream(std::move(socket)), *server->tls);
        slot->stream = &stream.next_layer();
        lowest(stream).expires_after(server->config.headerTimeout);
        auto [handshakeError] = co_await stream.async_handshake(asio::ssl::stream_base::server, kTuple);
        if (!handshakeError && slot->counted())
            co_await serveRequests(server, slot.get(), stream, remote,
                                   detail::peerCertificateFingerprint(stream.native_handle()));
    } else {
        beast::tcp_stream stream(std::move(socket));
        slot->stream = &stream;
        co_await serveRequests(server, slot.get(), stream, remote);
    }
}

asio::awaitable<void> acceptLoop(std::shared_ptr<HttpServer::Impl> server)
{
    asio::steady_timer pause(server->io);
    for (;;) {
        auto [ec, socket] = co_await server->acceptor.async_accept(kTuple);
        if (server->closed)
            co_return;
        if (ec) {
            if (ec == asio::error::operation_aborted)
                co_return;
            // Out of descriptors and the like: give the system a moment.
            pause.expires_after(std::chrono::milliseconds(50));
            co_await pause.async_wait(kTuple);
            continue;
        }
        detail::closeOnExec(socket.native_handle());
        asio::co_spawn(server->io, serveConnection(server, std::move(socket)), [](std::exception_ptr error) {
            if (!error)
                return;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                log.warning(QStringLiteral("Connection ended with an error"), QString::fromUtf8(e.what()));
            }
        });
    }
}

} // namespace

HttpServer::HttpServer(std::shared_ptr<Impl> impl) : d(std::move(impl)), m_anchor(d->anchor.data()) {}

HttpServer::~HttpServer()
{
    // Requests on their way to a handler are dropped with the context.
    m_anchor.reset();
    d->closeEarly();
    asio::post(d->io, [impl = d] { impl->closeNow(); });
}

quint16 HttpServer::port() const { return d->boundPort; }
bool HttpServer::isHttps() const { return d->tls != nullptr; }

QFuture<void> HttpServer::close()
{
    d->closeEarly();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto future = promise->future();
    asio::post(d->io, [impl = d, promise] {
        impl->closeNow();
        detail::postToMain(detail::applicationContext(), [promise] { promise->finish(); });
    });
    return future;
}

QFuture<std::shared_ptr<HttpServer>> HttpServer::start(HttpServerConfig config, HttpRouter router)
{
    auto promise = std::make_shared<QPromise<std::shared_ptr<HttpServer>>>();
    promise->start();
    auto future = promise->future();
    auto fail = [promise](const ServerError &error) {
        promise->setException(std::make_exception_ptr(error));
        promise->finish();
    };

    auto impl = std::make_shared<Impl>();
    impl->config = config;
    // Each connection may hold a second descriptor (the file it writes):
    // the cap leaves most of the process's descriptors to everything else.
    impl->setUpRoom(int(std::min<qint64>(config.maxConnections, std::max<qint64>(openFileLimit() / 4, 1))),
                    std::size_t(std::clamp<qint64>(openFileLimit() / 16, 0, kMaxRoomWaiters)));
    impl->router = std::make_shared<const HttpRouter>(std::move(router));
    if (config.https) {
        try {
            impl->tls = detail::makeServerTlsContext(config.privateKeyPem, config.certificatePem);
        } catch (const Error &e) {
            fail(ServerError(ErrorKind::serverIdentity,
                             QStringLiteral("The server's TLS identity is unusable: ") + e.message()));
            return future;
        }
    }

    impl->anchor = new QObject; // adopted by the HttpServer object
    asio::post(impl->io, [impl, promise, fail, config] {
        beast::error_code ec;
        const auto address = asio::ip::make_address(config.host.toStdString(), ec);
        tcp::endpoint endpoint(address, config.port);
        if (!ec)
            impl->acceptor.open(endpoint.protocol(), ec);
        if (!ec)
            detail::closeOnExec(impl->acceptor.native_handle());
        if (!ec)
            impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec)
            impl->acceptor.bind(endpoint, ec);
        if (!ec)
            impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            // The person reads why in short; the system's words go to the log.
            const ServerError error(ec == asio::error::address_in_use      ? ErrorKind::portInUse
                                        : ec == asio::error::access_denied ? ErrorKind::portDenied
                                                                           : ErrorKind::serverNotStarted,
                                    QStringLiteral("Could not bind %1:%2: %3")
                                        .arg(config.host)
                                        .arg(config.port)
                                        .arg(detail::networkErrorDetail(ec)),
                                    QString::number(config.port));
            impl->acceptor.close(ec);
            detail::postToMain(detail::applicationContext(), [fail, error, impl] {
                delete impl->anchor.data();
                fail(error);
            });
            return;
        }
        impl->boundPort = impl->acceptor.local_endpoint(ec).port();
        asio::co_spawn(impl->io, acceptLoop(impl), [](std::exception_ptr) {});
        detail::postToMain(detail::applicationContext(), [impl, promise] {
            promise->addResult(std::make_shared<HttpServer>(impl));
            promise->finish();
        });
    });
    return future;
}

} // namespace kvr
