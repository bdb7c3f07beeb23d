// The LAN server's admission of connections under cheap floods: the network
// thread's processor time and a new peer's `info` beside new connections
// that send nothing, or a request's header and nothing more, 300 or 600 a
// second from several addresses (kept open up to 6,000); beside bursts of
// 400 honest requests at once; beside a polite flood of 250 kept-alive
// clients, more than the places left to strangers, from 40 addresses or one
// each (and how often those are cycled).
//
// The server is the application's (bench_nearby_admission_server, or
// another build's with --server), a child process; the floods come from a
// thread of this one, from 127.0.3.1 and up, and the new peer from
// 127.0.9.1, all on loopback inside a private network namespace:
//   unshare --net sh -c 'ip link set lo up && exec bench_nearby_admission [--seconds 15]'
//
// Each scenario runs its flood for a moment to fill the server, then for
// --seconds while the new peer asks for `info` on a new connection every
// 100 ms (an answer later than 5 s counts as none). Printed per scenario:
// the network thread's processor time as a share of one core, the whole
// server's, how many of the new peer's requests were answered and how fast
// (median, 90th percentile, slowest), and the flood's own counts.

#include "bench/support/bench_options.h"
#include "bench/support/bench_output.h"
#include "bench/support/proc_status.h"
#include "support/raw_connection.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <thread>
#include <unordered_map>

using namespace kvr::bench;
using kvr::test::answerEnd;
using kvr::test::connectFrom;

namespace {

const QByteArray kInfo = "GET /api/corvane/v2/info HTTP/1.1\r\nHost: x\r\n";

qint64 nowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

// Closes with a reset: an attacker leaves nothing behind on its side.
void resetAndClose(int fd)
{
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
}

// The `i`th flood address, 250 to a block from 127.0.3.1.
QByteArray floodAddress(int i)
{
    return "127.0." + QByteArray::number(3 + i / 250) + "." + QByteArray::number(1 + i % 250);
}

struct Scenario {
    QString name;
    enum Kind { quiet, silent, header, burst, polite } kind = quiet;
    int perSecond = 0; // new connections a second (silent, header)
    int addresses = 1;
    int keptOpen = 6000;
    int askEveryMs = 100; // polite clients: from an answer to their next request
};

// The flood of one scenario, on a thread of its own.
class Flood {
public:
    Flood(Scenario scenario, quint16 port) : m_s(std::move(scenario)), m_port(port) {}
    ~Flood() { stop(); }

    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    std::atomic<qint64> opened{0};
    std::atomic<qint64> closedByServer{0};
    std::atomic<qint64> answered{0};
    std::atomic<qint64> refused503{0};
    std::atomic<qint64> closedUnanswered{0}; // honest requests (bursts) closed without an answer
    std::atomic<qint64> reconnects{0};       // polite clients that came back
    std::atomic<qint64> cycled{0};           // polite clients closed by the server after an answer

private:
    struct Conn {
        bool connected = false;
        bool answeredOnce = false;
        bool asking = false;
        qint64 nextAsk = 0;
        QByteArray in;
    };

    void open(int index, qint64 now)
    {
        const int fd = connectFrom(floodAddress(index % m_s.addresses).constData(), m_port);
        if (fd < 0)
            return;
        epoll_event e{};
        e.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
        e.data.fd = fd;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &e);
        m_conns[fd] = Conn{};
        m_conns[fd].nextAsk = now;
        m_order.push_back(fd);
        ++opened;
    }

    void forget(int fd, bool reset)
    {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
        m_conns.erase(fd);
        if (reset)
            resetAndClose(fd);
        else
            ::close(fd);
    }

    void ask(int fd, Conn &c)
    {
        const QByteArray request = kInfo + (m_s.kind == Scenario::burst ? "Connection: close\r\n\r\n" : "\r\n");
        if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size())
            c.asking = true;
    }

    void connected(int fd, Conn &c, qint64 now)
    {
        c.connected = true;
        epoll_event e{};
        e.events = EPOLLIN | EPOLLRDHUP;
        e.data.fd = fd;
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &e);
        if (m_s.kind == Scenario::header) {
            static const QByteArray head = "POST /api/corvane/v2/direct-message HTTP/1.1\r\nHost: x\r\n"
                                           "Content-Length: 100000\r\n\r\n";
            ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
        } else if (m_s.kind == Scenario::burst || (m_s.kind == Scenario::polite && now >= c.nextAsk)) {
            ask(fd, c);
        }
    }

    // Reads what came; false once the server closed the connection.
    bool readable(int fd, Conn &c, qint64 now)
    {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                if (m_s.kind == Scenario::burst || m_s.kind == Scenario::polite)
                    c.in.append(buffer, n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                return false;
            break;
        }
        for (qsizetype end; (end = answerEnd(c.in)) > 0;) {
            const int status = c.in.mid(9, 3).toInt();
            c.in.remove(0, end);
            c.asking = false;
            if (status == 503) {
                ++refused503;
            } else {
                ++answered;
                c.answeredOnce = true;
            }
            c.nextAsk = now + m_s.askEveryMs;
        }
        return true;
    }

    void closed(int fd, Conn &c, qint64 now)
    {
        ++closedByServer;
        if (m_s.kind == Scenario::burst && c.asking && c.in.isEmpty())
            ++closedUnanswered;
        if (m_s.kind == Scenario::polite) {
            if (c.answeredOnce)
                ++cycled;
            m_returns.push_back(now + 200);
        }
        forget(fd, false);
    }

    void run()
    {
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        const qint64 start = nowMs();
        double nextOpen = double(start);
        qint64 nextBurst = start;
        int index = 0;
        if (m_s.kind == Scenario::polite) {
            for (int i = 0; i < 250; ++i)
                open(index++, start);
        }
        std::vector<epoll_event> events(512);
        while (!m_stop) {
            const qint64 now = nowMs();
            if (m_s.kind == Scenario::silent || m_s.kind == Scenario::header) {
                for (; nextOpen <= double(now); nextOpen += 1000.0 / m_s.perSecond)
                    open(index++, now);
            } else if (m_s.kind == Scenario::burst && now >= nextBurst) {
                nextBurst += 1000;
                for (int i = 0; i < 400; ++i)
                    open(index++, now);
            } else if (m_s.kind == Scenario::polite) {
                while (!m_returns.empty() && m_returns.front() <= now) {
                    m_returns.pop_front();
                    open(index++, now);
                    ++reconnects;
                }
                for (auto &[fd, c] : m_conns) {
                    if (c.connected && !c.asking && now >= c.nextAsk)
                        ask(fd, c);
                }
            }
            // The oldest beyond what is kept open go.
            while (int(m_order.size()) > m_s.keptOpen) {
                const int fd = m_order.front();
                m_order.pop_front();
                if (m_conns.count(fd))
                    forget(fd, true);
            }
            const int n = ::epoll_wait(m_epoll, events.data(), int(events.size()), 1);
            for (int i = 0; i < n; ++i) {
                const int fd = events[std::size_t(i)].data.fd;
                auto it = m_conns.find(fd);
                if (it == m_conns.end())
                    continue;
                Conn &c = it->second;
                const auto ev = events[std::size_t(i)].events;
                if (!c.connected && (ev & EPOLLOUT)) {
                    int error = 0;
                    socklen_t size = sizeof error;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
                    if (error != 0) {
                        closed(fd, c, now);
                        continue;
                    }
                    connected(fd, c, now);
                }
                if ((ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && !readable(fd, c, now))
                    closed(fd, c, now);
            }
            // Forget closed descriptors in the order too, now and then.
            if (m_order.size() > m_conns.size() * 2 + 1024)
                std::erase_if(m_order, [this](int fd) { return !m_conns.count(fd); });
        }
        for (auto &[fd, c] : m_conns)
            resetAndClose(fd);
        m_conns.clear();
        ::close(m_epoll);
    }

    Scenario m_s;
    quint16 m_port;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    int m_epoll = -1;
    std::unordered_map<int, Conn> m_conns;
    std::deque<int> m_order;
    std::deque<qint64> m_returns;
};

// A new peer asks for info on a new connection: milliseconds to the whole
// answer and its status, or -1 after `timeoutMs`.
std::pair<double, int> probe(quint16 port, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const int fd = connectFrom("127.0.9.1", port);
    if (fd < 0)
        return {-1, 0};
    const QByteArray request = kInfo + "Connection: close\r\n\r\n";
    bool sent = false;
    QByteArray in;
    while (clock.elapsed() < timeoutMs) {
        pollfd p{fd, short(sent ? POLLIN : POLLOUT), 0};
        ::poll(&p, 1, 10);
        if (!sent && (p.revents & POLLOUT)) {
            sent = ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();
            continue;
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                in.append(buffer, n);
                if (answerEnd(in) > 0)
                    break;
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                break;
            }
        }
    }
    ::close(fd);
    const int status = in.startsWith("HTTP/1.1 ") ? in.mid(9, 3).toInt() : 0;
    return {status == 200 && answerEnd(in) > 0 ? clock.nsecsElapsed() / 1e6 : -1, status};
}

QList<Scenario> allScenarios()
{
    return {
        {"quiet", Scenario::quiet},
        {"silent 300/s, 8 addresses", Scenario::silent, 300, 8},
        {"silent 600/s, 8 addresses", Scenario::silent, 600, 8},
        {"silent 300/s, 250 addresses", Scenario::silent, 300, 250},
        {"silent 600/s, 250 addresses", Scenario::silent, 600, 250},
        {"header only 300/s, 8 addresses", Scenario::header, 300, 8},
        {"header only 600/s, 8 addresses", Scenario::header, 600, 8},
        {"header only 600/s, 250 addresses", Scenario::header, 600, 250},
        {"bursts of 400 honest requests, 250 addresses", Scenario::burst, 0, 250},
        {"polite flood of 250 kept-alive clients, 40 addresses", Scenario::polite, 0, 40},
        {"polite flood of 250 kept-alive clients, 250 addresses, every 0.5 s", Scenario::polite, 0, 250, 6000, 500},
    };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption(numberOption(QStringLiteral("seconds"), QStringLiteral("Seconds measured per scenario"), 15));
    parser.addOption({QStringLiteral("server"), QStringLiteral("The server program (another build's)"),
                      QStringLiteral("path"),
                      QCoreApplication::applicationDirPath() + QStringLiteral("/bench_nearby_admission_server")});
    parser.addOption(
        {QStringLiteral("only"), QStringLiteral("Scenarios whose name contains this"), QStringLiteral("text")});
    parser.process(app);
    const int seconds = number(parser, QStringLiteral("seconds"), 1);

    // Room for the floods' connections on this private namespace's loopback.
    if (QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range")); range.open(QIODevice::WriteOnly))
        range.write("1024 65535\n");

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(parser.value(QStringLiteral("server")), {});
    if (!server.waitForReadyRead(30000)) {
        say(QStringLiteral("the server did not start"));
        return 1;
    }
    QByteArray ready = server.readLine();
    while (!ready.startsWith("ready") && server.waitForReadyRead(30000))
        ready = server.readLine();
    const quint16 port = quint16(ready.mid(ready.indexOf("port=") + 5).split(' ').value(0).toInt());
    const int tid = ready.mid(ready.indexOf("tid=") + 4).trimmed().toInt();
    const qint64 pid = server.processId();
    const QString threadStat = QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid);
    const QString processStat = QStringLiteral("/proc/%1/stat").arg(pid);
    say(QStringLiteral("server %1 on port %2, network thread %3").arg(pid).arg(port).arg(tid));

    for (const Scenario &scenario : allScenarios()) {
        if (parser.isSet(QStringLiteral("only")) && !scenario.name.contains(parser.value(QStringLiteral("only"))))
            continue;
        Flood flood(scenario, port);
        if (scenario.kind != Scenario::quiet)
            flood.start();
        QThread::msleep(3000); // the server fills
        const qint64 openedBefore = flood.opened;
        const qint64 closedBefore = flood.closedByServer;
        const qint64 answeredBefore = flood.answered;
        const qint64 refusedBefore = flood.refused503;
        const qint64 unansweredBefore = flood.closedUnanswered;
        const qint64 cycledBefore = flood.cycled;
        const qint64 reconnectsBefore = flood.reconnects;
        const double threadBefore = cpuSeconds(threadStat);
        const double processBefore = cpuSeconds(processStat);
        QElapsedTimer wall;
        wall.start();
        QList<double> latencies;
        int asked = 0;
        QMap<int, int> failures;
        while (wall.elapsed() < seconds * 1000) {
            const qint64 next = nowMs() + 100;
            const auto [ms, status] = probe(port, 5000);
            ++asked;
            if (ms >= 0)
                latencies << ms;
            else
                ++failures[status];
            QThread::msleep(ulong(std::max<qint64>(0, next - nowMs())));
        }
        const double elapsed = wall.nsecsElapsed() / 1e9;
        const double thread = (cpuSeconds(threadStat) - threadBefore) / elapsed * 100;
        const double process = (cpuSeconds(processStat) - processBefore) / elapsed * 100;
        const qint64 opened = flood.opened - openedBefore;
        const qint64 closed = flood.closedByServer - closedBefore;
        const qint64 answered = flood.answered - answeredBefore;
        const qint64 refused = flood.refused503 - refusedBefore;
        const qint64 unanswered = flood.closedUnanswered - unansweredBefore;
        const qint64 cycled = flood.cycled - cycledBefore;
        const qint64 reconnects = flood.reconnects - reconnectsBefore;
        flood.stop();
        QStringList failed;
        for (auto it = failures.cbegin(); it != failures.cend(); ++it)
            failed << QStringLiteral("%1× %2").arg(it.value()).arg(it.key() ? QString::number(it.key()) : "none");
        say(QStringLiteral("%1: network thread %2% of a core (server %3%); info answered %4 of %5%6, median %7 ms, "
                           "p90 %8 ms, slowest %9 ms")
                .arg(scenario.name)
                .arg(thread, 0, 'f', 0)
                .arg(process, 0, 'f', 0)
                .arg(latencies.size())
                .arg(asked)
                .arg(failed.isEmpty() ? QString() : QStringLiteral(" (failed: %1)").arg(failed.join(", ")))
                .arg(median(latencies), 0, 'f', 1)
                .arg(percentile(latencies, 0.9), 0, 'f', 1)
                .arg(maximum(latencies), 0, 'f', 1));
        if (scenario.kind == Scenario::silent || scenario.kind == Scenario::header)
            say(QStringLiteral("    flood: %1 connections opened in %2 s, %3 closed by the server")
                    .arg(opened)
                    .arg(elapsed, 0, 'f', 1)
                    .arg(closed));
        if (scenario.kind == Scenario::burst)
            say(QStringLiteral("    bursts: %1 requests, %2 answered, %3 refused (503), %4 closed without an answer")
                    .arg(opened)
                    .arg(answered)
                    .arg(refused)
                    .arg(unanswered));
        if (scenario.kind == Scenario::polite)
            say(QStringLiteral("    polite clients: %1 answers, %2 refused (503), %3 closed by the server after an "
                               "answer, %4 reconnects")
                    .arg(answered)
                    .arg(refused)
                    .arg(cycled)
                    .arg(reconnects));
        QThread::msleep(2000); // the server lets go of them
    }
    server.closeWriteChannel();
    server.waitForFinished(10000);
    return 0;
}
