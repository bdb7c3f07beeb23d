/*
 * Runs a helper through `ip netns exec` and exchanges text lines with it by polling, so the caller
 * needs no event loop. Output enters m_lines only when waitFor() or command() calls readLines();
 * saw() and tail() look at what was gathered by then. waitFor() searches the whole history, while
 * command() looks only at lines gathered after its own request.
 */
#include "support/host_process.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

namespace kvr::test {

HostProcess::HostProcess(const QString &ns, const QString &program, const QStringList &args)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("ip"),
                    QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns, program} + args);
}

HostProcess::~HostProcess()
{
    // KVR_PEER_LOG_DIR keeps what each helper printed, for a look afterwards.
    if (qEnvironmentVariableIsSet("KVR_PEER_LOG_DIR")) {
        QFile f(qEnvironmentVariable("KVR_PEER_LOG_DIR") + QStringLiteral("/peer-%1.log").arg(m_process.processId()));
        if (f.open(QIODevice::WriteOnly))
            f.write(m_lines.join(QLatin1Char('\n')).toUtf8());
    }
    if (m_process.state() != QProcess::NotRunning) {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(3000 * kTimeScale))
            m_process.kill();
        // Collects the exit after a kill too; a killed helper reports CrashExit, so the exit code
        // check below passes over it.
        m_process.waitForFinished(3000);
    }
    // mid(3) drops "netns", "exec" and the namespace, which leaves the program and its own
    // arguments for the message.
    if (m_expectCleanExit && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() != 0)
        QTest::qFail(qPrintable(QStringLiteral("%1 ended with exit code %2\n%3")
                                    .arg(m_process.arguments().mid(3).join(QLatin1Char(' ')),
                                         QString::number(m_process.exitCode()), tail(4))),
                     __FILE__, __LINE__);
}

void HostProcess::readLines()
{
    // A line still without its newline stays in the process buffer until the rest arrives.
    while (m_process.canReadLine())
        m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
}

QString HostProcess::waitFor(const QString &prefix, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        readLines();
        for (const auto &line : std::as_const(m_lines)) {
            if (line.startsWith(prefix))
                return line;
        }
        // Tested after the scan, so lines printed just before the program ended are still found.
        if (timer.elapsed() > timeoutMs * kTimeScale || m_process.state() == QProcess::NotRunning)
            return {};
        m_process.waitForReadyRead(50);
    }
}

bool HostProcess::saw(const QString &prefix) const
{
    return std::any_of(m_lines.begin(), m_lines.end(), [&](const QString &l) { return l.startsWith(prefix); });
}

QString HostProcess::tail(int count) const
{
    // With 3 lines and a count of 12 the start would be -9; it is held at 0 and all 3 are given.
    return m_lines.mid(std::max<qsizetype>(0, m_lines.size() - count)).join(QLatin1Char('\n'));
}

void HostProcess::send(const QString &line)
{
    m_process.write(line.toUtf8() + '\n');
    m_process.waitForBytesWritten(1000);
}

QString HostProcess::command(const QString &line, int timeoutMs)
{
    readLines();
    // Lines already gathered are skipped: with 5 kept, the search for the answer starts at index
    // 5.
    qsizetype next = m_lines.size();
    m_process.write(line.toUtf8() + '\n');
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        readLines();
        for (; next < m_lines.size(); ++next) {
            const QString &answer = m_lines.at(next);
            if (answer.startsWith(QLatin1String("ok")) || answer.startsWith(QLatin1String("error")))
                return answer;
        }
        if (timer.elapsed() > timeoutMs * kTimeScale || m_process.state() == QProcess::NotRunning)
            return {};
        m_process.waitForReadyRead(50);
    }
}

} // namespace kvr::test
