/*
 * Runs a server program as a child process of the test, from choosing its port to ending it. Both
 * waiting functions block the calling thread, and the caller keeps the QProcess.
 */
#include "server_process.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace kvr::test {

quint16 freeLocalPort()
{
    // Port 0 lets the system choose. The listener closes on return, which frees the number for the
    // server to bind.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

bool startListeningServer(QProcess &process, const QString &name, const QString &program, const QStringList &args,
                          quint16 port, const std::function<QString()> &startLog, QString &error)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // a test that dies does not leave its server behind
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(program, args);
    if (!process.waitForStarted(5000)) {
        error = name + QStringLiteral(" did not start: ") + process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (process.state() != QProcess::Running) {
            error = name + QStringLiteral(" ended at start: ") + (startLog ? startLog() : QString());
            return false;
        }
        // An accepted connection is the sign of readiness. Each try uses a new socket, and the
        // pause after a refused one keeps the loop from spinning.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    error = name + QStringLiteral(" did not listen within 15 s");
    return false;
}

void stopServer(QProcess *process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate(); // SIGTERM: a parent server stops its children
    // At worst this blocks for 13 s: 10 s for a clean end, then 3 s after the kill.
    if (!process->waitForFinished(10000)) {
        process->kill();
        process->waitForFinished(3000);
    }
}

} // namespace kvr::test
