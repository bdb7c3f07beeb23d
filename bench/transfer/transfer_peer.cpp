// One side of the transfer benchmark, run inside a network namespace by
// bench_transfer. Talks to the driver through stdin and stdout lines.
//
//   transfer_peer receive --home DIR --dest DIR --port P [--https]
//       the application's LAN server with quick-save on, saving into DIR;
//       prints "READY <port> <fingerprint>", then "END <status> <finished> <failed>"
//       for every session that ends.
//   transfer_peer send --home DIR
//       prints "READY"; then for each stdin line
//       "send <session|direct> <ip> <port> <https 0|1> <fingerprint> <list file>"
//       offers the files named in the list file (one path a line), through
//       the application's send session or the direct uploader, and prints
//       "SENT <finished> <failed> <bytes> <seconds> <offer seconds> <error or ->"
//       (offer seconds: until the receiver's answer, -1 when not measured).
//   transfer_peer web-send --home DIR --port P --list FILE [--https]
//       the LAN server with web send of the files named in the list file;
//       every browser request is accepted as soon as it arrives. Prints
//       "READY <port>".
//   transfer_peer raw-receive --port P --out FILE
//       the reference: one plain TCP connection written into FILE; prints
//       "READY", then "RAW-RECEIVED <bytes>" and exits.
//   transfer_peer raw-send --host IP --port P --file FILE
//       prints "RAW-SENT <bytes> <seconds>" once the receiver has everything.
//   transfer_peer file-server --port P --file FILE [--https]
//       the reference for web-send downloads: FILE answered to every GET by
//       a minimal blocking server (see plain_file_server.h), with a new
//       identity of the application's key type over HTTPS. Prints "READY".
//
// Both application sides quit when stdin closes or reads "quit".

#include "direct_sender.h"
#include "support/peer_program.h"

#include "core/identity/device_info.h"
#include "core/identity/security_context.h"
#include "core/logging/logger_manager.h"
#include "core/settings/persistence_service.h"
#include "core/util/exit_now.h"
#include "core/util/freed_memory.h"
#include "core/util/local_time_zone.h"
#include "nearby/server/server_notifier.h"
#include "nearby/transfer/cross_file_converters.h"
#include "plain_file_server.h"
#include "raw_tcp.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QSocketNotifier>

#include <cstdio>
#include <thread>
#include <unistd.h>

#ifdef KVR_BENCH_SEND_SESSION
#include "send_session_driver.h"
#endif

using namespace kvr;

namespace {

using test::say;

void isolateHome(const QString &home) { test::usePeerHome(home); }

// Lines from the driver as words, handed to `onLine`; quits on "quit" or end of input.
void readCommands(QCoreApplication &app, std::function<void(const QStringList &)> onLine)
{
    test::readCommandLines(app, [onLine](const QString &line) {
        const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.value(0) == QLatin1String("quit"))
            return false;
        onLine(words);
        return true;
    });
}

DeviceInfoResult deviceInfo(const QString &name)
{
    return DeviceInfoResult{getDeviceId(), DeviceType::desktop, QStringLiteral("Linux"), name};
}

int receive(QCoreApplication &app, const QCommandLineParser &args)
{
    isolateHome(args.value(QStringLiteral("home")));
    auto service = PersistenceService::initialize();
    service->setAlias(QStringLiteral("BenchReceiver"));
    service->setPort(args.value(QStringLiteral("port")).toInt());
    service->setHttps(args.isSet(QStringLiteral("https")));
    service->setDestination(args.value(QStringLiteral("dest")));
    service->setQuickSave(true);
    LoggerManager::instance().init();
    LoggerManager::instance().attachRecordWriter();

    Container container({overrideWith(persistenceProvider, service),
                         overrideWith(deviceRawInfoProvider, deviceInfo(QStringLiteral("receiver")))});
    auto &server = container.read(serverProvider);
    QSet<QString> reported;
    QObject::connect(&server, &NotifierBase::stateChanged, &app, [&] {
        const auto &state = server.state();
        if (!state || !state->session || reported.contains(state->session->sessionId))
            return;
        const auto &session = *state->session;
        if (session.status != SessionStatus::finished && session.status != SessionStatus::finishedWithErrors)
            return;
        reported.insert(session.sessionId);
        int finished = 0;
        int failed = 0;
        for (const auto &file : session.files) {
            finished += file.status == FileStatus::finished;
            failed += file.status == FileStatus::failed;
        }
        say(QStringLiteral("END %1 %2 %3").arg(enumName(session.status)).arg(finished).arg(failed));
    });
    readCommands(app, [](const QStringList &) {});
    server.restartServerFromSettings()
        .then(&app,
              [&](const std::optional<ServerState> &state) {
                  say(QStringLiteral("READY %1 %2")
                          .arg(state ? state->port : -1)
                          .arg(service->getSecurityContext().certificateHash));
              })
        .onFailed(&app, [&](const std::exception &e) {
            say(QStringLiteral("SERVER-FAILED ") + QString::fromUtf8(e.what()));
            app.exit(2);
        });
    exitNow(app.exec()); // as the application ends: queued writes finish, nothing is destroyed
}

int webSend(QCoreApplication &app, const QCommandLineParser &args)
{
    isolateHome(args.value(QStringLiteral("home")));
    auto service = PersistenceService::initialize();
    service->setAlias(QStringLiteral("BenchWebSend"));
    LoggerManager::instance().init();
    LoggerManager::instance().attachRecordWriter();
    Container container({overrideWith(persistenceProvider, service),
                         overrideWith(deviceRawInfoProvider, deviceInfo(QStringLiteral("web-send")))});
    QFile list(args.value(QStringLiteral("list")));
    if (!list.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("SERVER-FAILED cannot read the list"));
        return 1;
    }
    QList<CrossFile> files;
    for (const QByteArray &line : list.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            files << CrossFileConverters::convertFilePath(QString::fromUtf8(line.trimmed()));
    auto &server = container.read(serverProvider);
    // The user accepts each browser at once.
    QObject::connect(&server, &NotifierBase::stateChanged, &app, [&] {
        const auto &state = server.state();
        if (!state || !state->webSendState)
            return;
        for (const WebSendSession &session : state->webSendState->sessions)
            if (session.waiting()) {
                const QString id = session.sessionId;
                QMetaObject::invokeMethod(
                    &server, [&server, id] { server.acceptWebSendRequest(id); }, Qt::QueuedConnection);
            }
    });
    readCommands(app, [](const QStringList &) {});
    server
        .restartServer(QStringLiteral("BenchWebSend"), args.isSet(QStringLiteral("https")),
                       args.value(QStringLiteral("port")).toInt())
        .then(&app, [&](const std::optional<ServerState> &) { return server.initializeWebSend(files); })
        .unwrap()
        .then(&app, [&] { say(QStringLiteral("READY %1").arg(server.state() ? server.state()->port : -1)); })
        .onFailed(&app, [&](const std::exception &e) {
            say(QStringLiteral("SERVER-FAILED ") + QString::fromUtf8(e.what()));
            app.exit(2);
        });
    exitNow(app.exec());
}

int send(QCoreApplication &app, const QCommandLineParser &args)
{
    isolateHome(args.value(QStringLiteral("home")));
    auto service = PersistenceService::initialize();
    service->setAlias(QStringLiteral("BenchSender"));
    LoggerManager::instance().init();
    LoggerManager::instance().attachRecordWriter();
    Container container({overrideWith(persistenceProvider, service),
                         overrideWith(deviceRawInfoProvider, deviceInfo(QStringLiteral("sender")))});

    readCommands(app, [&](const QStringList &words) {
        if (words.value(0) != QLatin1String("send") || words.size() < 7) {
            say(QStringLiteral("SEND-FAILED unknown command"));
            return;
        }
        const bool viaSession = words[1] == QLatin1String("session");
#ifndef KVR_BENCH_SEND_SESSION
        if (viaSession) {
            say(QStringLiteral("SEND-FAILED built without the send session"));
            return;
        }
#endif
        Device target;
        target.ip = words[2];
        target.port = words[3].toInt();
        target.https = words[4] == QLatin1String("1");
        target.fingerprint = words[5];
        target.version = QStringLiteral("2.0");
        target.alias = QStringLiteral("BenchReceiver");
        QFile list(words[6]);
        if (!list.open(QIODevice::ReadOnly)) {
            say(QStringLiteral("SEND-FAILED cannot read ") + words[6]);
            return;
        }
        const QStringList paths = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        QFuture<bench::SendOutcome> sent;
#ifdef KVR_BENCH_SEND_SESSION
        if (viaSession)
            sent = bench::sendWithSession(container, target, paths);
#endif
        if (!viaSession)
            sent = bench::sendDirect(container, target, paths);
        sent.then(&app, [timer](const bench::SendOutcome &outcome) {
            const double seconds = double(timer->nsecsElapsed()) / 1e9;
            QString error = outcome.firstError.simplified();
            say(QStringLiteral("SENT %1 %2 %3 %4 %5 %6")
                    .arg(outcome.finished)
                    .arg(outcome.failed)
                    .arg(outcome.bytes)
                    .arg(seconds, 0, 'f', 4)
                    .arg(outcome.offerSeconds, 0, 'f', 4)
                    .arg(error.isEmpty() ? QStringLiteral("-") : error));
        });
    });
    say(QStringLiteral("READY"));
    exitNow(app.exec()); // as the application ends: queued writes finish, nothing is destroyed
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    pinLocalTimeZone(); // as the application does
    limitRetainedMemory();
    QCommandLineParser args;
    args.addPositionalArgument(QStringLiteral("mode"),
                               QStringLiteral("receive, send, web-send, raw-receive, raw-send or file-server"));
    args.addOptions({{QStringLiteral("home"), QStringLiteral("home folder"), QStringLiteral("dir")},
                     {QStringLiteral("dest"), QStringLiteral("receive folder"), QStringLiteral("dir")},
                     {QStringLiteral("port"), QStringLiteral("port"), QStringLiteral("port")},
                     {QStringLiteral("https"), QStringLiteral("serve HTTPS")},
                     {QStringLiteral("host"), QStringLiteral("receiver address"), QStringLiteral("ip")},
                     {QStringLiteral("out"), QStringLiteral("file written"), QStringLiteral("file")},
                     {QStringLiteral("file"), QStringLiteral("file sent"), QStringLiteral("file")},
                     {QStringLiteral("list"), QStringLiteral("files shared by web send, one path a line"),
                      QStringLiteral("file")}});
    args.process(app);
    const QString mode = args.positionalArguments().value(0);
    try {
        if (mode == QLatin1String("receive"))
            return receive(app, args);
        if (mode == QLatin1String("send"))
            return send(app, args);
        if (mode == QLatin1String("web-send"))
            return webSend(app, args);
        if (mode == QLatin1String("raw-receive")) {
            const qint64 bytes =
                bench::rawReceive(quint16(args.value(QStringLiteral("port")).toUInt()),
                                  args.value(QStringLiteral("out")), [] { say(QStringLiteral("READY")); });
            say(QStringLiteral("RAW-RECEIVED %1").arg(bytes));
            return 0;
        }
        if (mode == QLatin1String("file-server")) {
            // Ends with its input, as the application sides do.
            std::thread([] {
                char c;
                while (::read(0, &c, 1) > 0) {}
                ::_exit(0);
            }).detach();
            StoredSecurityContext identity;
            if (args.isSet(QStringLiteral("https")))
                identity = generateSecurityContext();
            bench::servePlainFile(quint16(args.value(QStringLiteral("port")).toUInt()),
                                  args.value(QStringLiteral("file")), identity.privateKey.toUtf8(),
                                  identity.certificate.toUtf8(), [] { say(QStringLiteral("READY")); });
        }
        if (mode == QLatin1String("raw-send")) {
            const auto result =
                bench::rawSend(args.value(QStringLiteral("host")), quint16(args.value(QStringLiteral("port")).toUInt()),
                               args.value(QStringLiteral("file")));
            say(QStringLiteral("RAW-SENT %1 %2").arg(result.bytes).arg(result.seconds, 0, 'f', 4));
            return 0;
        }
    } catch (const std::exception &e) {
        say(QStringLiteral("FAILED ") + QString::fromUtf8(e.what()));
        return 1;
    }
    say(QStringLiteral("FAILED unknown mode ") + mode);
    return 1;
}
