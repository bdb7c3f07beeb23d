#pragma once

#include <QProcess>
#include <QStringList>

namespace kvr::test {

// A helper program running on a test host (inside a network namespace, see
// TestHosts), talked to over its standard input and output one line at a
// time. Every line it prints is kept. Its standard error goes to the test's.
// On destruction it is sent "quit", and killed when it does not end in time.
class HostProcess {
public:
    HostProcess(const QString &ns, const QString &program, const QStringList &args);
    ~HostProcess();
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    // Waits for a line that starts with `prefix` (seen before or arriving);
    // answers it, or an empty text on time-out. Every time-out here is
    // stretched by kTimeScale in a sanitized build.
    QString waitFor(const QString &prefix, int timeoutMs);
    bool saw(const QString &prefix) const;
    QStringList lines() const { return m_lines; }
    // The last lines, for failure messages.
    QString tail(int count = 12) const;

    // Sends one command line and waits for the next answer line, one that
    // starts with "ok" or "error"; answers that line, or an empty text when
    // none came in time or the program ended.
    QString command(const QString &line,
                    int timeoutMs = 15000); // beyond the peers' own 10 s waits, so their answer arrives
    // Sends one command line without waiting for its answer.
    void send(const QString &line);

    // The program's process id (ip netns exec runs it in its own place).
    qint64 pid() const { return m_process.processId(); }

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    // The program is expected to end by itself with exit code 0: when it
    // ends with another code, the running test fails once the program is
    // gone (qml_peer ends with 66 when ThreadSanitizer reported a race).
    void expectCleanExit() { m_expectCleanExit = true; }

private:
    void readLines();

    QProcess m_process;
    QStringList m_lines;
    bool m_expectCleanExit = false;
};

} // namespace kvr::test
