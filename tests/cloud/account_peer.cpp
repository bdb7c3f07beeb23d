// One instance signed in to a cloud account, for the own-device tests on test
// hosts: run inside a network namespace, it serves the LAN server, signs in,
// sends and answers offers on command (stdin, one command a line) and
// reports on stdout.
//
//   account_peer --home DIR --alias NAME --inbox DIR (--serve-cloud | --cloud URL) [--did ID]
//                [--roster-reread-ms MS]
//
// --serve-cloud runs the fake cloud in this process on every address of the
// host, with one user 13800000001 / pw-1, and reports CLOUD <port>.
// --did makes this instance claim a device id (as a copier would).
// --roster-reread-ms: how seldom a certificate the roster does not name may
// have it read again (CloudDevicesNotifier::rereadInterval).
//
// Commands:
//   signin <mobile> <password>       reports SIGNIN <code>
//   fetch-roster                     reports ROSTER <did>=<fingerprint>,...
//   cloud-device <did> <tag>         (with --serve-cloud) reports CLOUDDEVICE <tag> and
//                                    the fingerprint the cloud's record of that device
//                                    names, or "none" when there is no record
//   https <on|off>                   restarts the server; reports READY and SERVER again
//   reset-certificate                makes this instance a new certificate (its server
//                                    restarts by itself to present it); reports
//                                    RESET <fingerprint> once the server serves again
//   stop-server                      stops the server (a host that serves nothing);
//                                    reports SERVER stopped
//   connect <ip> <port> <https 0|1> <tag>  makes this instance known to that peer on the
//                                    local network ("手动连接"); reports CONNECTED <tag> ok,
//                                    or CONNECTED <tag> failed and why
//   target <ip> <port> <https 0|1> <did>   the peer to send to (no fingerprint)
//   send <path>                      offers the file; reports SENT <name> <status>
//   text <tag> <words...>            sends the text to the target (as its conversation
//                                    does); reports TEXTSENT <tag> <status> (0 and why
//                                    when it got no answer)
//   texts <did> <tag>                reports TEXTS <tag> and the texts this instance
//                                    keeps from that device, oldest first, each
//                                    "<text>@<address its sender was not proven at, or ->"
//                                    joined by " | "
//   decline                          declines the pending offer
//   own-device <did> <tag>           reports OWNDEVICE <tag> <lan> <row>: the certificate
//                                    of the record a send to that device of the account
//                                    goes to on the local network, or "none"; and the
//                                    one its own-device row shows ("roster" for its
//                                    roster entry, "none" for no row)
//   history <did> <tag>              reports HISTORY <tag> and the cloud
//                                    conversation with that device from this
//                                    instance's database: "<sourceType> <msgData>"
//                                    per message, newest first, joined by " | "
//   quit
// Each command is answered "ok" at once. Reports: READY <port> <fingerprint>
// <did>, SERVER <tls|plain>, OFFER <name>, RECEIVED <name>.

#include "support/fake_cloud.h"
#include "support/peer_program.h"

#include "cloud/account/cloud_devices_notifier.h"
#include "cloud/account/user_provider.h"
#include "cloud/api/cloud_api_client.h"
#include "cloud/api/kvr_api.h"
#include "cloud/im/im_msg_provider.h"
#include "cloud/im/im_utils.h"
#include "database/daos/message_entity_dao.h"
#include "database/database_holder.h"
#include "nearby/chat/direct_message_notifier.h"
#include "core/identity/device_info.h"
#include "core/identity/security_notifier.h"
#include "core/settings/persistence_service.h"
#include "core/settings/settings_notifier.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/corvane_device.h"
#include "nearby/discovery/multicast_service.h"
#include "nearby/network/network_state_notifier.h"
#include "nearby/send/send_notifier.h"
#include "nearby/server/server_notifier.h"
#include "nearby/transfer/cross_file_converters.h"
#include "nearby/transfer/receive_history_notifier.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using namespace kvr;
using kvr::test::say;

int main(int argc, char **argv)
{
    // A clipboard of its own: a text received goes on it.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(
        {{QStringLiteral("home"), QStringLiteral("home"), QStringLiteral("dir")},
         {QStringLiteral("alias"), QStringLiteral("alias"), QStringLiteral("name")},
         {QStringLiteral("inbox"), QStringLiteral("receive folder"), QStringLiteral("dir")},
         {QStringLiteral("cloud"), QStringLiteral("cloud address"), QStringLiteral("url")},
         {QStringLiteral("serve-cloud"), QStringLiteral("run the fake cloud here")},
         {QStringLiteral("did"), QStringLiteral("device id to claim"), QStringLiteral("id")},
         {QStringLiteral("roster-reread-ms"), QStringLiteral("roster re-read bound"), QStringLiteral("ms")}});
    parser.process(app);
    const QString home = parser.value(QStringLiteral("home"));
    test::usePeerHome(home);

    auto service = PersistenceService::initialize();
    service->setAlias(parser.value(QStringLiteral("alias")));
    service->setHttps(true);
    service->setDestination(parser.value(QStringLiteral("inbox")));
    service->setQuickSave(false);
    NetworkStateNotifier::setTickInterval(std::chrono::milliseconds(200));
    if (parser.isSet(QStringLiteral("roster-reread-ms")))
        CloudDevicesNotifier::rereadInterval =
            std::chrono::milliseconds(parser.value(QStringLiteral("roster-reread-ms")).toLongLong());

    CloudApiConfig cloudConfig = buildCloudApiConfig();
    std::unique_ptr<test::FakeCloud> cloud;
    if (parser.isSet(QStringLiteral("serve-cloud"))) {
        cloud = std::make_unique<test::FakeCloud>(cloudConfig, nullptr, QHostAddress::AnyIPv4);
        cloud->addUser(QStringLiteral("13800000001"), QStringLiteral("pw-1"),
                       Account{QStringLiteral("青禾"), QString(), QStringLiteral("13800000001"), 0});
        cloudConfig = cloud->clientConfig();
        say(QStringLiteral("CLOUD %1").arg(cloud->port()));
    } else {
        cloudConfig.baseUrl = QUrl(parser.value(QStringLiteral("cloud")));
    }

    const QString did = parser.isSet(QStringLiteral("did")) ? parser.value(QStringLiteral("did")) : getDeviceId();
    DeviceInfoResult raw{did, DeviceType::desktop, QStringLiteral("Linux"), QStringLiteral("peer")};
    Container container({overrideWith(persistenceProvider, service), overrideWith(deviceRawInfoProvider, raw),
                         overrideWith(cloudApiConfigProvider, cloudConfig)});
    auto &server = container.read(serverProvider);
    auto &send = container.read(sendProvider);
    auto &received = container.read(receiveHistoryProvider);
    Device target;
    // The last status of each send session (a finished one may leave the list before it is done).
    QHash<QString, QString> sendStatus;
    QObject::connect(&send, &NotifierBase::stateChanged, &app, [&] {
        for (const SendSessionState &s : send.state())
            sendStatus.insert(
                s.sessionId, enumName(s.status) + (s.errorMessage ? QStringLiteral(" ") + *s.errorMessage : QString()));
    });

    QObject::connect(&server, &ServerNotifier::receivePageRequested, &app, [&] {
        for (const auto &f : server.state()->session->files)
            say(QStringLiteral("OFFER ") + f.file.fileName);
    });
    QString lastReceived;
    QObject::connect(&received, &NotifierBase::stateChanged, &app, [&] {
        if (received.state().isEmpty() || received.state().first().id == lastReceived)
            return;
        lastReceived = received.state().first().id;
        say(QStringLiteral("RECEIVED ") + received.state().first().fileName);
    });

    const auto ready = [&] {
        server.restartServerFromSettings().then(&app, [&](const std::optional<ServerState> &state) {
            say(QStringLiteral("READY %1 %2 %3")
                    .arg(state ? state->port : -1)
                    .arg(container.read(securityProvider).state().certificateHash, did));
            say(state && state->https ? QStringLiteral("SERVER tls") : QStringLiteral("SERVER plain"));
        });
    };
    const auto fail = [](const std::exception &e) { say(QStringLiteral("ERROR ") + QString::fromUtf8(e.what())); };

    auto run = [&](const QString &line) {
        const QString command = line.section(QLatin1Char(' '), 0, 0);
        const QStringList args = line.section(QLatin1Char(' '), 1).split(QLatin1Char(' '));
        if (command == QLatin1String("quit")) {
            app.quit();
        } else if (command == QLatin1String("signin")) {
            KvrApi::login(args.value(0), args.value(1)).then(&app, [](const Resp &resp) {
                say(QStringLiteral("SIGNIN %1 %2").arg(resp.code).arg(resp.msg));
            });
        } else if (command == QLatin1String("fetch-roster")) {
            auto &roster = container.read(cloudDeviceProvider);
            roster.fetchUserDevices().then(&app, [&roster] {
                QStringList devices;
                for (const CloudDevice &d : roster.state())
                    devices << d.did + QLatin1Char('=') + d.fingerprint;
                say(QStringLiteral("ROSTER ") + devices.join(QLatin1Char(',')));
            });
        } else if (command == QLatin1String("cloud-device")) {
            QString named = QStringLiteral("none");
            if (cloud) {
                for (const CloudDevice &d : cloud->devices(container.read(userProvider).getUserId()))
                    if (d.did == args.value(0))
                        named = d.fingerprint;
            }
            say(QStringLiteral("CLOUDDEVICE %1 %2").arg(args.value(1), named));
        } else if (command == QLatin1String("reset-certificate")) {
            // The server restarts by itself to present the new certificate.
            auto started = std::make_shared<QMetaObject::Connection>();
            *started = QObject::connect(&server, &ServerNotifier::startEnded, &app, [&, started] {
                if (!server.state())
                    return;
                QObject::disconnect(*started);
                say(QStringLiteral("RESET ") + container.read(securityProvider).state().certificateHash);
            });
            container.read(securityProvider).reset();
        } else if (command == QLatin1String("https")) {
            container.read(settingsProvider).setHttps(args.value(0) == QLatin1String("on"));
            ready();
        } else if (command == QLatin1String("stop-server")) {
            server.stopServer().then(&app, [] { say(QStringLiteral("SERVER stopped")); });
        } else if (command == QLatin1String("connect")) {
            container.read(multicastProvider)
                ->connect(container.read(deviceFullInfoProvider).state(), args.value(2) == QLatin1String("1"),
                          args.value(0), args.value(1).toInt())
                .then(&app,
                      [tag = args.value(3)](const ConnectDto &) { say(QStringLiteral("CONNECTED %1 ok").arg(tag)); })
                .onFailed(&app, [tag = args.value(3)](const std::exception &e) {
                    say(QStringLiteral("CONNECTED %1 failed ").arg(tag) + QString::fromUtf8(e.what()));
                });
        } else if (command == QLatin1String("target")) {
            target = Device();
            target.ip = args.value(0);
            target.port = args.value(1).toInt();
            target.https = args.value(2) == QLatin1String("1");
            target.did = args.value(3);
            target.alias = QStringLiteral("target");
            target.version = QStringLiteral("2.0");
        } else if (command == QLatin1String("send")) {
            const QString path = args.value(0);
            try {
                const QList<CrossFile> files{CrossFileConverters::convertFilePath(path)};
                const SendStart start = send.startSession(target, files);
                QFuture<void>(start.done).then(&app, [&, id = start.sessionId, name = QFileInfo(path).fileName()] {
                    say(QStringLiteral("SENT %1 %2").arg(name, sendStatus.value(id, QStringLiteral("unknown"))));
                    send.closeSession(id);
                });
            } catch (const std::exception &e) {
                fail(e);
            }
        } else if (command == QLatin1String("text")) {
            try {
                const DirectMessageEntry entry = buildTextMessage(
                    target, container.read(deviceFullInfoProvider).state(), line.section(QLatin1Char(' '), 2));
                container.read(multicastProvider)
                    ->sendDirectMessage(target, entry)
                    .then(&app,
                          [tag = args.value(0)](const HttpResponse &r) {
                              say(QStringLiteral("TEXTSENT %1 %2").arg(tag).arg(r.status));
                          })
                    .onFailed(&app, [tag = args.value(0)](const std::exception &e) {
                        say(QStringLiteral("TEXTSENT %1 0 ").arg(tag) + QString::fromUtf8(e.what()));
                    });
            } catch (const std::exception &e) {
                fail(e);
            }
        } else if (command == QLatin1String("texts")) {
            MessageEntityDao(DatabaseHolder::get())
                .getList()
                .then(&app,
                      [from = args.value(0), tag = args.value(1)](const QList<MessageEntityTbData> &rows) {
                          QStringList texts;
                          for (const MessageEntityTbData &r : rows)
                              if (r.msgEntityType == QLatin1String("txt") && r.senderDeviceId == from)
                                  texts.prepend(r.data + QLatin1Char('@') +
                                                (r.unprovenFrom.isEmpty() ? QStringLiteral("-") : r.unprovenFrom));
                          say(QStringLiteral("TEXTS %1 %2").arg(tag, texts.join(QStringLiteral(" | "))));
                      })
                .onFailed(&app, fail);
        } else if (command == QLatin1String("decline")) {
            server.declineFileRequest();
        } else if (command == QLatin1String("own-device")) {
            const auto lan = ownDeviceOnLan(container, args.value(0));
            const auto row = getCorvaneDevice(container, args.value(0));
            say(QStringLiteral("OWNDEVICE %1 %2 %3")
                    .arg(args.value(1), lan ? lan->fingerprint : QStringLiteral("none"),
                         !row                                 ? QStringLiteral("none")
                             : row->ip == QStringLiteral("-") ? QStringLiteral("roster")
                                                              : row->fingerprint));
        } else if (command == QLatin1String("history")) {
            auto &im = container.read(imMsgProvider);
            const QString key = ImUtils::generateConversationKey(did, args.value(0));
            im.loadLocalMsgList(key, true, container.read(userProvider).getUserId())
                .then(&app,
                      [&im, key, tag = args.value(1)](int) {
                          QStringList rows;
                          for (const LocalMsgDataTbCompanion &m : im.getMsgList(key))
                              rows << QStringLiteral("%1 %2")
                                          .arg(m.sourceType.value_or(-1))
                                          .arg(m.msgData.value_or(QString()));
                          say(QStringLiteral("HISTORY %1 %2").arg(tag, rows.join(QStringLiteral(" | "))));
                      })
                .onFailed(&app, fail);
        }
        say(QStringLiteral("ok"));
    };

    test::readCommandLines(app, [&](const QString &line) {
        run(line);
        return true;
    });
    ready();
    return app.exec();
}
