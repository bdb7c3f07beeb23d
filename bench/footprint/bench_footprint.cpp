// What the application costs while it idles in the tray, against a minimal
// Qt Quick window measured in the same run (bench/README.md):
//   - memory 30 s after start (VmRSS, anonymous, file-backed), threads and
//     shared libraries mapped, with the software scene graph and with GL
//     (Mesa);
//   - the time from starting the process to its window's first frame,
//     median of 5 starts.
// A third program, the least page of Qt Quick Controls, is timed beside them
// (not measured idle): what any window of the application's toolkit and style
// costs before its first frame.
// Both run on an Xvfb display and a D-Bus session bus that this program
// starts. The application announces itself on the network: this program
// refuses to run unless its network namespace has nothing but loopback (run
// it through `unshare -n`, see bench/README.md).

#include "bench/support/bench_output.h"
#include "support/xvfb_display.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <unistd.h>

using namespace kvr::bench;

namespace {

// The limits that main() judges by. The two memory figures are how far the application's VmRSS may
// exceed that of the minimal window, the ratio compares their median start times, and the thread
// limit is an absolute number.
constexpr double kSoftwareExtraMb = 30;
constexpr double kGlExtraMb = 40;
constexpr int kMaxThreads = 20;
constexpr double kMaxStartRatio = 1.3;

// CLOCK_MONOTONIC is the same for all processes of the machine and is not moved by changes of the
// date. That is what allows a time reported by a child to be subtracted from one taken here.
qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The network interfaces of this process's network namespace, by name.
QStringList interfaces()
{
    QStringList names;
    QFile dev(QStringLiteral("/proc/self/net/dev"));
    // The text in brackets can never equal "lo", so main() refuses to run when the list cannot be
    // read.
    if (!dev.open(QIODevice::ReadOnly))
        return {QStringLiteral("(unreadable)")};
    for (const QByteArray &line : dev.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // The two heading lines of the file have no colon and drop out; a line "    lo: 0 0 ..."
        // gives "lo".
        if (colon > 0)
            names << QString::fromLatin1(line.left(colon).trimmed());
    }
    names.sort();
    return names;
}

// The figures of one process at one moment.
struct Footprint {
    double rssMb = 0;
    double anonMb = 0;
    // The sum of RssFile and RssShmem, which the kernel reports on separate lines.
    double fileMb = 0; // file-backed and shared memory
    int threads = 0;
    int libraries = 0;
};

// Reads the kernel's own account of the process from /proc. It gives nothing if either file cannot
// be opened, which is the case once the process is gone.
std::optional<Footprint> footprintOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!status.open(QIODevice::ReadOnly) || !maps.open(QIODevice::ReadOnly))
        return std::nullopt;
    Footprint f;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // Takes the number between the label and its unit: "VmRSS:   20480 kB" gives 20480, which
        // the callers divide by 1024 to get 20 MB. A line without a number counts as 0.
        const auto kb = [&](const char *key) {
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toDouble();
        };
        if (line.startsWith("VmRSS:"))
            f.rssMb = kb("VmRSS:") / 1024;
        else if (line.startsWith("RssAnon:"))
            f.anonMb = kb("RssAnon:") / 1024;
        else if (line.startsWith("RssFile:") || line.startsWith("RssShmem:"))
            f.fileMb += kb(line.startsWith("RssFile:") ? "RssFile:" : "RssShmem:") / 1024;
        else if (line.startsWith("Threads:"))
            f.threads = line.mid(8).trimmed().toInt();
    }
    // A library is mapped in several segments, each on a line of its own with the same path. The
    // set counts it once.
    QSet<QByteArray> libraries;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // Anonymous memory, the heap and the stack have no path and so no slash.
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QByteArray path = line.mid(slash);
        // Matched anywhere in the path, because versioned names such as libexample.so.6 do not end
        // in ".so".
        if (path.contains(".so"))
            libraries.insert(path);
    }
    f.libraries = int(libraries.size());
    return f;
}

// One program as the benchmark starts it.
struct Program {
    QString name;
    QString path;
    QStringList arguments;
    bool isApplication = false;
    // Timed only; its memory is not read.
    bool startOnly = false;
};

// A started program with its first-frame report.
class Run {
public:
    Run(const Program &program, const QProcessEnvironment &environment)
    {
        int fds[2];
        // Both ends are created close-on-exec, so no child inherits them by accident. If there is
        // no pipe, the program is not started, m_read stays -1 and firstFrameMs() reports no
        // frame.
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        m_read = fds[0];
        QProcessEnvironment env = environment;
        // The child learns the descriptor's number from the environment; a descriptor keeps its
        // number across fork and exec. It is expected to write one line there, with the time of
        // its first frame in nanoseconds of the monotonic clock.
        env.insert(QStringLiteral("KVR_FIRST_FRAME_FD"), QString::number(fds[1]));
        m_process.setProcessEnvironment(env);
        // Errors of the child appear with this program's own, while its standard output is dropped
        // so that it cannot mix with the table.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        // The report's end of the pipe is handed to the child only.
        const int writeEnd = fds[1];
        // Runs in the child between fork and exec and clears the close-on-exec flag there, so the
        // write end survives in this one child while the parent's copy keeps the flag.
        m_process.setChildProcessModifier([writeEnd] { fcntl(writeEnd, F_SETFD, 0); });
        // Taken before start(), so the cost of creating the process and loading its libraries is
        // part of the figure.
        m_started = monotonicNs();
        // The parent's write end is closed only after this, as the child must inherit it first. It
        // must not stay open either: a read reports the end of the pipe only when no writer is
        // left, and that is how a child that dies without a frame is noticed before the timeout.
        m_process.start(program.path, program.arguments);
        ::close(writeEnd);
    }
    ~Run()
    {
        // The child is ended before its pipe is closed, so leaving the scope of a Run is enough to
        // stop the program.
        stop();
        if (m_read >= 0)
            ::close(m_read);
    }

    qint64 pid() const { return m_process.processId(); }

    // Milliseconds from the start to the first frame; nothing when none came in time.
    std::optional<double> firstFrameMs(int timeoutMs)
    {
        if (m_read < 0)
            return std::nullopt;
        pollfd p{m_read, POLLIN, 0};
        QByteArray text;
        // One deadline for the whole report; a timeout for each poll would start afresh with every
        // piece that arrives.
        const qint64 deadline = monotonicNs() + qint64(timeoutMs) * 1000000;
        // A pipe may deliver the number in pieces, so only the newline shows that it is complete.
        while (!text.endsWith('\n')) {
            const int left = int((deadline - monotonicNs()) / 1000000);
            if (left <= 0 || ::poll(&p, 1, left) <= 0)
                return std::nullopt;
            char buffer[64];
            const ssize_t n = ::read(m_read, buffer, sizeof buffer);
            // Zero means the child closed its end or exited before it had finished its report.
            if (n <= 0)
                return std::nullopt;
            text.append(buffer, n);
        }
        // A report of 5000250000000 for a program started at 5000000000000 is 250000000 ns, so 250
        // ms.
        return (text.trimmed().toLongLong() - m_started) / 1e6;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        // Asks first and kills after 5 s. Waiting for the end in both cases keeps a program that
        // is still closing from loading the machine during the next start.
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
    int m_read = -1;
    qint64 m_started = 0;
};

// The Xvfb display the programs draw on, for the life of the object.
class Display {
public:
    bool start()
    {
        // An empty name means that no display came up.
        m_name = kvr::test::startXvfb(m_xvfb, QStringLiteral("1280x1024x24"));
        return !m_name.isEmpty();
    }
    ~Display()
    {
        // Any programs must have ended by now, as they lose their display here. In main() each Run
        // lives in an inner scope and is gone first.
        m_xvfb.terminate();
        if (!m_xvfb.waitForFinished(5000))
            m_xvfb.kill();
    }
    QString name() const { return m_name; }

private:
    QProcess m_xvfb;
    QString m_name;
};

// A session bus of its own, as every desktop session has one: without it the
// toolkit's D-Bus library would start `dbus-launch` for each program that
// asks for the bus, and the application (tray, notifications) does.
class SessionBus {
public:
    bool start()
    {
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With --nofork the daemon remains the process that m_daemon holds, so the destructor can
        // end it. The address is printed to descriptor 1, the standard output read below.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(10000))
            return false;
        // The address counts as complete at its newline. The loop also stops after 10 s without
        // output or when the daemon exits, and an empty address then makes start() fail.
        while (!m_address.endsWith('\n') && m_daemon.waitForReadyRead(10000))
            m_address += m_daemon.readAllStandardOutput();
        m_address = m_address.trimmed();
        return !m_address.isEmpty();
    }
    ~SessionBus()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
    }
    QString address() const { return QString::fromUtf8(m_address); }

private:
    QProcess m_daemon;
    QByteArray m_address;
};

QString mb(double value) { return QString::number(value, 'f', 1) + QStringLiteral(" MB"); }

struct Figures {
    // Stays at zero for a program that is only timed, so its memory columns are left blank in the
    // table.
    Footprint idle;
    double startMs = 0;
    QList<double> starts;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Idle footprint and start-up of the application against a minimal Qt Quick window"));
    parser.addHelpOption();
    QCommandLineOption settleOption(QStringLiteral("settle"),
                                    QStringLiteral("Seconds after start at which memory is read (30)."),
                                    QStringLiteral("s"), QStringLiteral("30"));
    QCommandLineOption startsOption(QStringLiteral("starts"), QStringLiteral("Starts timed per program (5)."),
                                    QStringLiteral("n"), QStringLiteral("5"));
    QCommandLineOption backendsOption(QStringLiteral("backends"), QStringLiteral("software,gl"), QStringLiteral("list"),
                                      QStringLiteral("software,gl"));
    parser.addOptions({settleOption, startsOption, backendsOption});
    parser.process(app);
    const int settle = parser.value(settleOption).toInt();
    // At least one start is timed even if the option is 0 or not a number, because the median
    // needs a value.
    const int starts = std::max(1, parser.value(startsOption).toInt());
    const QStringList backends = parser.value(backendsOption).split(QLatin1Char(','), Qt::SkipEmptyParts);

    // The application must never run on the host network.
    const QStringList nics = interfaces();
    // The list must be exactly "lo": one more interface, such as "eth0", is enough to refuse. This
    // comes before any program is started.
    if (nics != QStringList{QStringLiteral("lo")}) {
        say(QStringLiteral("refused: this network namespace has %1; run inside `unshare -n` (see bench/README.md)")
                .arg(nics.join(QStringLiteral(", "))));
        return 1;
    }

    const QString dir = QCoreApplication::applicationDirPath();
    // The order matters: the evaluation below takes index 0 as the minimal window and index 1 as
    // the application. The third entry is the same executable as the first, told apart by its
    // argument.
    const QList<Program> programs{
        {QStringLiteral("a minimal Qt Quick window"), dir + QStringLiteral("/footprint_minimal_window"), {}, false},
        {QStringLiteral("青禾渡"), dir + QStringLiteral("/footprint_app"), {}, true},
        {QStringLiteral("a page of Qt Quick Controls"),
         dir + QStringLiteral("/footprint_minimal_window"),
         {QStringLiteral("--controls")},
         false,
         true},
    };

    Display display;
    if (!display.start()) {
        say(QStringLiteral("Xvfb did not start"));
        return 1;
    }
    SessionBus bus;
    if (!bus.start()) {
        say(QStringLiteral("dbus-daemon did not start"));
        return 1;
    }
    // Holds the homes of all programs and is removed with everything in it at the end of the run.
    QTemporaryDir homes;
    say(QStringLiteral("display %1, memory read %2 s after start, start-up median of %3; load %4")
            .arg(display.name())
            .arg(settle)
            .arg(starts)
            .arg(QString::fromUtf8([] {
                // The machine's load is printed with the settings, since start times taken on a
                // busy machine are hard to compare.
                QFile f(QStringLiteral("/proc/loadavg"));
                return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("?");
            }())));

    bool missed = false;
    // Gives the word for the table cell and also remembers a miss. One miss with either backend
    // stays recorded and decides the exit code.
    const auto judge = [&missed](bool ok) {
        missed = missed || !ok;
        return ok ? QStringLiteral("ok") : QStringLiteral("MISSED");
    };
    QList<QStringList> table;
    for (const QString &backend : backends) {
        const bool gl = backend == QLatin1String("gl");
        // Begins again from the system environment for each backend, so settings of the previous
        // one do not carry over.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display.name());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        // Together with the xcb platform set above, this keeps the windows on the Xvfb display
        // even when the caller sits in a Wayland session.
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (gl) {
            // A value inherited from the caller, such as "software", would otherwise keep the GL
            // pass from using GL.
            env.remove(QStringLiteral("QT_QUICK_BACKEND"));
            env.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
        } else {
            env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        }
        // Each program gets a home of its own, kept across its starts.
        QList<QProcessEnvironment> environments;
        for (const Program &program : programs) {
            QProcessEnvironment penv = env;
            // Backend, executable and arguments together make the name, for example
            // "gl-footprint_minimal_window--controls". Without the arguments, two of the programs
            // would share a home.
            const QString home = homes.filePath(backend + QLatin1Char('-') + QFileInfo(program.path).fileName() +
                                                program.arguments.join(QString()));
            QDir().mkpath(home);
            // HOME is the folder itself; the others are subfolders named after their variable,
            // such as XDG_CACHE_HOME inside it. Nothing is read from or written to the caller's
            // own settings through these paths.
            for (const char *var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
                penv.insert(QString::fromLatin1(var),
                            var == QByteArray("HOME") ? home : home + QLatin1Char('/') + QString::fromLatin1(var));
            penv.insert(QStringLiteral("TMPDIR"), home);
            const QString runtime = home + QStringLiteral("/runtime");
            QDir().mkpath(runtime);
            // A runtime folder is expected to be open to its owner only, and Qt warns about other
            // permissions.
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            penv.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            environments << penv;
        }
        // Waits up to 60 s and names the program if no frame came; each caller then gives up the
        // whole benchmark with exit code 1.
        const auto frame = [&](Run &run, const Program &program) {
            const auto ms = run.firstFrameMs(60000);
            if (!ms)
                say(QStringLiteral("%1 (%2) showed no frame").arg(program.name, backend));
            return ms;
        };
        QList<Figures> figures(programs.size());
        // The first start in a new home (the application makes its identity
        // and its database) is neither timed nor measured.
        for (qsizetype p = 0; p < programs.size(); ++p) {
            Run first(programs[p], environments[p]);
            if (!frame(first, programs[p]))
                return 1;
            // The program runs on for two seconds after its first frame before the end of the
            // scope stops it, which leaves time for first-start work that continues behind the
            // window.
            QThread::sleep(2);
        }
        // The timed starts take turns, one of each program per round, so a
        // change of the machine's load falls on all of them alike.
        for (int i = 0; i < starts; ++i) {
            for (qsizetype p = 0; p < programs.size(); ++p) {
                // Lives for one pass of the loop, so each program has ended before the next one
                // starts and no two compete for the processor.
                Run run(programs[p], environments[p]);
                const auto ms = frame(run, programs[p]);
                if (!ms)
                    return 1;
                figures[p].starts << *ms;
            }
        }
        for (qsizetype p = 0; p < programs.size(); ++p) {
            const Program &program = programs[p];
            Figures &f = figures[p];
            if (!program.startOnly) {
                // Memory once it idles.
                Run idle(program, environments[p]);
                if (!frame(idle, program))
                    return 1;
                // The wait begins once the first frame has been reported, so the program has run
                // for its start-up time plus this many seconds when its memory is read.
                QThread::sleep(settle);
                // Must be read while the Run is alive, since its destructor ends the process and
                // /proc has no entry for it afterwards.
                const auto footprint = footprintOf(idle.pid());
                if (!footprint) {
                    say(QStringLiteral("%1 (%2) ended early").arg(program.name, backend));
                    return 1;
                }
                f.idle = *footprint;
            }
            f.startMs = median(f.starts, EvenMedian::mean);
            QStringList startsText;
            for (double ms : f.starts)
                startsText << QString::number(ms, 'f', 0);
            say(QStringLiteral("  %1 (%2): starts %3 ms")
                    .arg(program.name, backend, startsText.join(QStringLiteral(", "))));
        }
        const Figures &minimal = figures[0];
        const Figures &application = figures[1];
        const QString scene = gl ? QStringLiteral("Mesa, GL") : QStringLiteral("software scene graph");
        for (qsizetype i = 0; i < programs.size(); ++i) {
            const Figures &f = figures[i];
            const QString name = programs[i].name + QStringLiteral(" (") + scene + QLatin1Char(')');
            const QString start = QString::number(f.startMs, 'f', 0) + QStringLiteral(" ms");
            // Its five measured columns stay empty but must be there: every row needs seven cells
            // to line up with the header.
            if (programs[i].startOnly) {
                table << QStringList{
                    name,
                    QString(),
                    QString(),
                    QString(),
                    QString(),
                    QString(),
                    start +
                        QStringLiteral(" (×%1 minimal)").arg(f.startMs / std::max(1.0, minimal.startMs), 0, 'f', 2)};
                continue;
            }
            table << QStringList{name,
                                 mb(f.idle.rssMb),
                                 mb(f.idle.anonMb),
                                 mb(f.idle.fileMb),
                                 QString::number(f.idle.threads),
                                 QString::number(f.idle.libraries),
                                 start};
        }
        // With 150 MB against 115 MB the difference is 35 MB, which misses the software limit of
        // 30 but keeps the GL limit of 40.
        const double extra = application.idle.rssMb - minimal.idle.rssMb;
        // A median of 360 ms against 300 ms is 1.20 and passes, 420 ms is 1.40 and does not. The
        // lower bound of 1 ms rules out a division by zero.
        const double ratio = application.startMs / std::max(1.0, minimal.startMs);
        table << QStringList{
            QStringLiteral("  青禾渡 − minimal (") + scene + QLatin1Char(')'),
            QStringLiteral("%1 (×%2)").arg(mb(extra)).arg(application.idle.rssMb / minimal.idle.rssMb, 0, 'f', 2),
            mb(application.idle.anonMb - minimal.idle.anonMb),
            mb(application.idle.fileMb - minimal.idle.fileMb),
            QString::number(application.idle.threads - minimal.idle.threads),
            QString::number(application.idle.libraries - minimal.idle.libraries),
            QStringLiteral("×%1").arg(ratio, 0, 'f', 2)};
        const double allowed = gl ? kGlExtraMb : kSoftwareExtraMb;
        // The verdicts are reached while this row is built, so dropping a cell would also drop its
        // check from the exit code. The thread limit applies to the software scene graph only; the
        // GL row leaves that cell empty.
        table << QStringList{
            QStringLiteral("  needed"),
            QStringLiteral("≤ +%1 MB: %2").arg(allowed).arg(judge(extra <= allowed)),
            QString(),
            QString(),
            gl ? QString()
               : QStringLiteral("≤ %1: %2").arg(kMaxThreads).arg(judge(application.idle.threads <= kMaxThreads)),
            QString(),
            QStringLiteral("≤ ×%1: %2").arg(kMaxStartRatio).arg(judge(ratio <= kMaxStartRatio))};
    }

    say(QString());
    const QStringList header{QString(),
                             QStringLiteral("VmRSS"),
                             QStringLiteral("anonymous"),
                             QStringLiteral("file-backed"),
                             QStringLiteral("threads"),
                             QStringLiteral("shared libraries mapped"),
                             QStringLiteral("first frame")};
    say(QStringLiteral("| ") + header.join(QStringLiteral(" | ")) + QStringLiteral(" |"));
    say(QStringLiteral("|---|---|---|---|---|---|---|"));
    // Printed after all backends are done, so a run that gives up early shows its progress lines
    // but no table.
    for (const QStringList &row : table)
        say(QStringLiteral("| ") + row.join(QStringLiteral(" | ")) + QStringLiteral(" |"));
    // 0 means every limit was kept and 2 that at least one was missed; 1 is used above for a run
    // that could not be completed.
    return missed ? 2 : 0;
}
