#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace kvr::test {

// A TCP port of loopback that nothing listens on right now.
quint16 freeLocalPort();

// Starts a server program that the tests meet (a WebDAV server, ...) and waits
// until it listens on `port` of loopback. The server ends with the test process
// even when the test dies. On failure `error` says why, with what `startLog`
// reads of the server's own log.
bool startListeningServer(QProcess &process, const QString &name, const QString &program, const QStringList &args,
                          quint16 port, const std::function<QString()> &startLog, QString &error);

// Asks the server to end (SIGTERM), and kills it if it does not.
void stopServer(QProcess *process);

} // namespace kvr::test
