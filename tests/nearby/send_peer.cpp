// One instance of the transfer stack for the multi-host transfer tests: run
// inside a network namespace, it serves the LAN server, sends and answers
// offers on command (stdin, one command a line) and reports on stdout.
//
//   send_peer --home DIR --alias NAME --inbox DIR [--https]
//
// Commands:
//   target <ip> <port> <fingerprint> <alias> <did>   the peer to send to
//   outbox-file <path> | outbox-dir <path> | outbox-text <text>
//   send                    offers the outbox to the target
//   send-cancel             cancels the newest send session (the pages' cancel)
//   send-close              closes the newest send session
//   accept-all | accept <name>|<name>... | accept-none | decline
//   recv-cancel | recv-close
//   quit
// Reports: READY <port> <fingerprint> <did>, OUTBOX <n>, SESSION <id>,
// SEND <id> <status> [error], SEND-FILE <id> <name> <status>, SEND-GONE <id>,
// DONE <id>, PROGRESS <id>, OFFER <names|...>, RECV <status>, RECV-GONE,
// SENT-HISTORY <name>, RECEIVED <name> <path>.

#include "support/peer_program.h"

#include "core/identity/device_info.h"
#include "core/identity/security_notifier.h"
#include "core/settings/persistence_service.h"
#include "core/settings/settings_notifier.h"
#include "core/util/exit_now.h"
#include "nearby/network/network_state_notifier.h"
#include "nearby/send/send_notifier.h"
#include "nearby/server/server_notifier.h"
#include "nearby/transfer/cross_file_converters.h"
#include "nearby/transfer/progress_notifier.h"
#include "nearby/transfer/receive_history_notifier.h"
#include "nearby/transfer/selected_sending_files_notifier.h"
#include "nearby/transfer/send_history_notifier.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using namespace kvr;
using kvr::test::say;

// The entries of a history list (newest first) added since `last`, the
// newest one reported before, oldest first; `last` moves to the newest.
// Entries saved together arrive in one change.
template <class Entry>
static QList<Entry> newEntries(const QList<Entry> &list, QString &last)
{
    QList<Entry> added;
    for (const Entry &entry : list) {
        if (entry.id == last)
            break;
        added.prepend(entry);
    }
    if (!list.isEmpty())
        last = list.first().id;
    return added;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("home"), QStringLiteral("home"), QStringLiteral("dir")},
                       {QStringLiteral("alias"), QStringLiteral("alias"), QStringLiteral("name")},
                       {QStringLiteral("inbox"), QStringLiteral("receive folder"), QStringLiteral("dir")},
                       {QStringLiteral("https"), QStringLiteral("serve and send over HTTPS")}});
    parser.process(app);
    const QString home = parser.value(QStringLiteral("home"));
    test::usePeerHome(home);

    auto service = PersistenceService::initialize();
    service->setAlias(parser.value(QStringLiteral("alias")));
    service->setHttps(parser.isSet(QStringLiteral("https")));
    service->setDestination(parser.value(QStringLiteral("inbox")));
    service->setQuickSave(false);
    NetworkStateNotifier::setTickInterval(std::chrono::milliseconds(200));

    DeviceInfoResult raw{getDeviceId(), DeviceType::desktop, QStringLiteral("Linux"), QStringLiteral("peer")};
    Container container({overrideWith(persistenceProvider, service), overrideWith(deviceRawInfoProvider, raw)});
    auto &server = container.read(serverProvider);
    auto &send = container.read(sendProvider);
    auto &outbox = container.read(selectedSendingFilesProvider);
    auto &progress = container.read(progressProvider);

    Device target;
    QString newest;

    // Receive side.
    QObject::connect(&server, &ServerNotifier::receivePageRequested, &app, [&] {
        QStringList names;
        for (const auto &f : server.state()->session->files)
            names << f.file.fileName;
        names.sort();
        say(QStringLiteral("OFFER ") + names.join(QLatin1Char('|')));
    });
    QString lastRecv = QStringLiteral("-");
    QObject::connect(&server, &NotifierBase::stateChanged, &app, [&] {
        const auto &s = server.state();
        const QString now = s && s->session ? enumName(s->session->status) : QStringLiteral("-");
        if (now == lastRecv)
            return;
        lastRecv = now;
        say(now == QLatin1String("-") ? QStringLiteral("RECV-GONE") : QStringLiteral("RECV ") + now);
    });
    auto &received = container.read(receiveHistoryProvider);
    QString lastReceived; // the newest entry reported
    QObject::connect(&received, &NotifierBase::stateChanged, &app, [&] {
        for (const auto &entry : newEntries(received.state(), lastReceived))
            say(QStringLiteral("RECEIVED %1 %2").arg(entry.fileName, entry.path.value_or(QString())));
    });

    // Send side.
    QHash<QString, QString> lastSend;
    QHash<QString, QString> lastFiles;
    QObject::connect(&send, &NotifierBase::stateChanged, &app, [&] {
        QSet<QString> present;
        for (const SendSessionState &s : send.state()) {
            present << s.sessionId;
            const QString line = QStringLiteral("SEND %1 %2%3")
                                     .arg(s.sessionId, enumName(s.status),
                                          s.errorMessage ? QStringLiteral(" ") + *s.errorMessage : QString());
            if (lastSend.value(s.sessionId) != line)
                say(line);
            lastSend.insert(s.sessionId, line);
            for (const SendingFile &f : s.files) {
                const QString fileLine =
                    QStringLiteral("SEND-FILE %1 %2 %3").arg(s.sessionId, f.file.fileName, enumName(f.status));
                if (lastFiles.value(s.sessionId + f.file.id) != fileLine)
                    say(fileLine);
                lastFiles.insert(s.sessionId + f.file.id, fileLine);
            }
        }
        for (const QString &id : lastSend.keys()) {
            if (!present.contains(id)) {
                say(QStringLiteral("SEND-GONE ") + id);
                lastSend.remove(id);
            }
        }
    });
    QSet<QString> progressed;
    QObject::connect(&progress, &NotifierBase::stateChanged, &app, [&] {
        for (const SendSessionState &s : send.state()) {
            if (progressed.contains(s.sessionId))
                continue;
            for (const SendingFile &f : s.files) {
                const double p = progress.getProgress(s.sessionId, f.file.id);
                if (p > 0 && p < 1) {
                    progressed << s.sessionId;
                    say(QStringLiteral("PROGRESS ") + s.sessionId);
                    break;
                }
            }
        }
    });
    auto &sent = container.read(sendHistoryProvider);
    QString lastSent;
    QObject::connect(&sent, &NotifierBase::stateChanged, &app, [&] {
        for (const auto &entry : newEntries(sent.state(), lastSent))
            say(QStringLiteral("SENT-HISTORY ") + entry.fileName);
    });
    QObject::connect(&outbox, &NotifierBase::stateChanged, &app,
                     [&] { say(QStringLiteral("OUTBOX %1").arg(outbox.state().size())); });

    auto fail = [](const std::exception &e) { say(QStringLiteral("ERROR ") + QString::fromUtf8(e.what())); };
    auto run = [&](const QString &line) {
        const QString command = line.section(QLatin1Char(' '), 0, 0);
        const QString rest = line.section(QLatin1Char(' '), 1);
        if (command == QLatin1String("quit")) {
            app.quit();
        } else if (command == QLatin1String("target")) {
            const QStringList parts = rest.split(QLatin1Char(' '));
            target = Device();
            target.ip = parts.value(0);
            target.port = parts.value(1).toInt();
            target.https = service->isHttps();
            target.fingerprint = parts.value(2);
            target.alias = parts.value(3);
            target.did = parts.value(4);
            target.version = QStringLiteral("2.0");
        } else if (command == QLatin1String("outbox-file")) {
            outbox.addFiles<QString>(&CrossFileConverters::convertFilePath, {rest}).onFailed(&app, fail);
        } else if (command == QLatin1String("outbox-dir")) {
            outbox.addDirectory(rest).onFailed(&app, [fail](const std::exception &e) {
                fail(e);
                return 0;
            });
        } else if (command == QLatin1String("outbox-text")) {
            outbox.addMessage(rest).onFailed(&app, fail);
        } else if (command == QLatin1String("send")) {
            const SendStart start = send.startSession(target, outbox.state());
            newest = start.sessionId;
            say(QStringLiteral("SESSION ") + start.sessionId);
            QFuture<void>(start.done).then(&app, [id = start.sessionId] { say(QStringLiteral("DONE ") + id); });
        } else if (command == QLatin1String("send-cancel")) {
            send.cancelSession(newest);
        } else if (command == QLatin1String("send-close")) {
            send.closeSession(newest);
        } else if (command == QLatin1String("accept-all")) {
            QMap<QString, QString> all;
            for (const auto &f : server.state()->session->files)
                all.insert(f.file.id, f.file.fileName);
            server.acceptFileRequest(all);
        } else if (command == QLatin1String("accept")) {
            const QStringList names = rest.split(QLatin1Char('|'));
            QMap<QString, QString> chosen;
            for (const auto &f : server.state()->session->files)
                if (names.contains(f.file.fileName))
                    chosen.insert(f.file.id, f.file.fileName);
            server.acceptFileRequest(chosen);
        } else if (command == QLatin1String("accept-none")) {
            server.acceptFileRequest(QMap<QString, QString>());
        } else if (command == QLatin1String("decline")) {
            server.declineFileRequest();
        } else if (command == QLatin1String("recv-cancel")) {
            server.cancelSession();
        } else if (command == QLatin1String("recv-close")) {
            server.closeSession();
        }
    };

    test::readCommandLines(app, [&](const QString &line) {
        run(line);
        return true;
    });

    server.restartServerFromSettings()
        .then(&app,
              [&](const std::optional<ServerState> &state) {
                  say(QStringLiteral("READY %1 %2 %3")
                          .arg(state ? state->port : -1)
                          .arg(container.read(securityProvider).state().certificateHash, raw.deviceId));
              })
        .onFailed(&app, [&](const std::exception &e) {
            say(QStringLiteral("SERVER-FAILED ") + QString::fromUtf8(e.what()));
            app.exit(2);
        });
    // Ends as the application does: the database thread may still be writing
    // when the loop stops, and nothing it uses is destroyed under it.
    exitNow(app.exec());
}
