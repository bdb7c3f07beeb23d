// One instance of the nearby stack for the multi-host tests: run inside a
// network namespace, it serves the LAN server, listens for announcements and
// reports what it learns on stdout. Quits when stdin closes or reads "quit".
// Commands (one a line, each answered "ok ..."): "count" (the nearby list's
// devices and those seen online: "ok known=N online=N"), "wall-clock MS"
// (sets this process's wall clock MS milliseconds apart from the system's),
// "busy MS" (holds the main thread for MS milliseconds, as a long piece of
// work would), "whoami" (this instance's "ok did=D fingerprint=F"), "device DID"
// (the record it keeps of that device: "ok ip=I port=P https=0|1", or "ok none"),
// "online DID" (whether that device is marked online: "ok 0|1"),
// "allow DID" (allows that device to sync its clipboard, and turns sync on),
// "suspended DID" (whether that device's permission is suspended: "ok 0|1"),
// "clipboard" (the clipboard's text: "ok TEXT"), "logcount TEXT" (how many
// log messages so far contain TEXT: "ok N"), "texts DID" (the texts kept
// from that device, oldest first: "ok ID@MARK ...", MARK the address its
// sender was not proven at, or "-").
//
//   nearby_peer --home DIR --alias NAME [--group G] [--port P] [--https] [--scan-trigger FILE] [--no-server]
//               [--presence-ms MS] [--network-watch-ms MS] [--stranger-texts N]
//   nearby_peer --home DIR --call-show     (exit 0 when the instance showed)
//
// --stranger-texts: how many texts all strangers may keep together (the
// program's 2000).

#include "support/log_watch.h"
#include "support/peer_program.h"
#include "support/wall_clock.h"

#include "core/identity/device_info.h"
#include "core/identity/security_notifier.h"
#include "core/logging/in_app_logs.h"
#include "core/settings/persistence_service.h"
#include "core/settings/settings_notifier.h"
#include "database/daos/message_entity_dao.h"
#include "database/database_holder.h"
#include "nearby/chat/direct_message_notifier.h"
#include "nearby/clipboard/device_setting_notifier.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/discovery/scan_facade.h"
#include "nearby/http/http_client_set.h"
#include "nearby/network/network_state_notifier.h"
#include "nearby/server/server_notifier.h"
#include "nearby/single_instance_call.h"

#include <QCommandLineParser>
#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace kvr;
using kvr::test::say;

int main(int argc, char **argv)
{
    // A clipboard of its own: what peers sync to this instance lands there.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    test::LogWatch logged;
    QCommandLineParser parser;
    parser.addOptions(
        {{QStringLiteral("home"), QStringLiteral("home"), QStringLiteral("dir")},
         {QStringLiteral("alias"), QStringLiteral("alias"), QStringLiteral("name")},
         {QStringLiteral("group"), QStringLiteral("group"), QStringLiteral("group")},
         {QStringLiteral("port"), QStringLiteral("port"), QStringLiteral("port")},
         {QStringLiteral("scan-trigger"), QStringLiteral("scan when this file appears"), QStringLiteral("file")},
         {QStringLiteral("no-server"), QStringLiteral("listen without serving")},
         {QStringLiteral("https"), QStringLiteral("serve HTTPS")},
         {QStringLiteral("call-show"), QStringLiteral("call show")},
         {QStringLiteral("presence-ms"), QStringLiteral("how often the devices online are asked (the program's 30000)"),
          QStringLiteral("ms")},
         {QStringLiteral("network-watch-ms"),
          QStringLiteral("how often the addresses are read (200; the program's 5000)"), QStringLiteral("ms")},
         {QStringLiteral("stranger-texts"), QStringLiteral("what strangers' texts may take together"),
          QStringLiteral("count")}});
    parser.process(app);
    const QString home = parser.value(QStringLiteral("home"));
    test::usePeerHome(home);

    auto service = PersistenceService::initialize();
    if (parser.isSet(QStringLiteral("call-show"))) {
        try {
            const auto failure = callShowOnRunningInstance(service->getPort(), service->isHttps(),
                                                           service->getShowToken(), service->getSecurityContext());
            if (!failure)
                return 0;
            say(QStringLiteral("SHOW-FAILED ") + failure->message());
        } catch (const std::exception &e) {
            say(QStringLiteral("SHOW-FAILED ") + QString::fromUtf8(e.what()));
        }
        return 1;
    }
    if (parser.isSet(QStringLiteral("alias")))
        service->setAlias(parser.value(QStringLiteral("alias")));
    if (parser.isSet(QStringLiteral("group")))
        service->setMulticastGroup(parser.value(QStringLiteral("group")));
    if (parser.isSet(QStringLiteral("port")))
        service->setPort(parser.value(QStringLiteral("port")).toInt());
    if (parser.isSet(QStringLiteral("https")))
        service->setHttps(true);
    NetworkStateNotifier::setTickInterval(
        std::chrono::milliseconds(parser.value(QStringLiteral("network-watch-ms")).toInt() > 0
                                      ? parser.value(QStringLiteral("network-watch-ms")).toInt()
                                      : 200));

    if (const int presenceMs = parser.value(QStringLiteral("presence-ms")).toInt(); presenceMs > 0)
        PresenceWatch::interval = std::chrono::milliseconds(presenceMs);

    DeviceInfoResult raw{getDeviceId(), DeviceType::desktop, QStringLiteral("Linux"), QStringLiteral("peer")};
    Container container({overrideWith(persistenceProvider, service), overrideWith(deviceRawInfoProvider, raw)});

    if (const int strangers = parser.value(QStringLiteral("stranger-texts")).toInt(); strangers > 0)
        container.read(directMessageProvider)
            .setStrangerTextLimits({strangers, DirectMessageNotifier::strangerTextLimits.maxUnits});
    auto &nearby = container.read(nearbyDevicesProvider);
    QStringList reported;
    QObject::connect(&nearby, &NotifierBase::stateChanged, &app, [&] {
        for (const auto &entry : nearby.state().devices) {
            const Device &d = entry.device;
            const QString line =
                QStringLiteral("DEVICE %1 %2 %3")
                    .arg(d.alias, d.ip, d.connectType ? connectionTypeName(*d.connectType) : QStringLiteral("none"));
            if (!reported.contains(line)) {
                reported << line;
                say(line);
            }
        }
    });
    auto &logs = container.read(discoveryLogsProvider);
    QObject::connect(&logs, &NotifierBase::stateChanged, &app, [&] {
        if (!logs.state().isEmpty())
            say(QStringLiteral("LOG ") +
                QString(logs.state().last().log).replace(QLatin1Char(0x0a), QLatin1Char(0x20)));
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        for (const QString &line : QString::fromUtf8(buffer, n).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString command = line.trimmed();
            if (command.contains(QLatin1String("quit"))) {
                app.quit();
            } else if (command == QLatin1String("count")) {
                say(QStringLiteral("ok known=%1 online=%2")
                        .arg(nearby.state().devices.size())
                        .arg(nearby.state().onlineFPs.size()));
            } else if (command.startsWith(QLatin1String("busy "))) {
                QThread::msleep(command.section(QLatin1Char(' '), 1).toULong());
                say(QStringLiteral("ok busy-done"));
            } else if (command == QLatin1String("whoami")) {
                say(QStringLiteral("ok did=%1 fingerprint=%2")
                        .arg(raw.deviceId, container.read(securityProvider).state().certificateHash));
            } else if (command.startsWith(QLatin1String("device "))) {
                const auto d = nearby.getByDid(command.section(QLatin1Char(' '), 1));
                say(d ? QStringLiteral("ok ip=%1 port=%2 https=%3").arg(d->ip).arg(d->port).arg(int(d->https))
                      : QStringLiteral("ok none"));
            } else if (command.startsWith(QLatin1String("online "))) {
                const auto d = nearby.getByDid(command.section(QLatin1Char(' '), 1));
                say(QStringLiteral("ok %1").arg(int(d && nearby.state().onlineFPs.contains(d->fingerprint))));
            } else if (command.startsWith(QLatin1String("allow "))) {
                container.read(settingsProvider).setAutoSyncClipboard(true);
                container.read(deviceSettingProvider)
                    .enableDeviceSyncClipboard(command.section(QLatin1Char(' '), 1), true)
                    .then(&app, [] { say(QStringLiteral("ok")); });
            } else if (command.startsWith(QLatin1String("suspended "))) {
                const bool suspended =
                    container.read(deviceSettingProvider).isSuspended(command.section(QLatin1Char(' '), 1));
                say(QStringLiteral("ok %1").arg(int(suspended)));
            } else if (command == QLatin1String("clipboard")) {
                say(QStringLiteral("ok ") + QGuiApplication::clipboard()->text());
            } else if (command.startsWith(QLatin1String("texts "))) {
                MessageEntityDao(DatabaseHolder::get())
                    .getList()
                    .then(&app, [from = command.section(QLatin1Char(' '), 1)](const QList<MessageEntityTbData> &rows) {
                        QStringList texts;
                        for (const MessageEntityTbData &r : rows)
                            if (r.msgEntityType == QLatin1String("txt") && r.senderDeviceId == from)
                                texts.prepend(r.id + QLatin1Char('@') +
                                              (r.unprovenFrom.isEmpty() ? QStringLiteral("-") : r.unprovenFrom));
                        say(QStringLiteral("ok ") + texts.join(QLatin1Char(' ')));
                    });
            } else if (command.startsWith(QLatin1String("get "))) {
                // A request through the client that sends texts.
                container.read(httpClientsProvider)
                    .state()
                    .messageClient->get(command.section(QLatin1Char(' '), 1))
                    .then(&app, [](const HttpResponse &r) { say(QStringLiteral("ok %1").arg(r.status)); })
                    .onFailed(&app, [](const std::exception &e) {
                        say(QStringLiteral("error ") + QString::fromUtf8(e.what()));
                    });
            } else if (command.startsWith(QLatin1String("logcount "))) {
                say(QStringLiteral("ok %1").arg(logged.count(command.mid(9))));
            } else if (command.startsWith(QLatin1String("wall-clock "))) {
                test::setWallClockOffset(command.section(QLatin1Char(' '), 1).toLongLong());
                say(QStringLiteral("ok"));
            }
        }
    });

    // A smart scan once the trigger file appears.
    QTimer trigger;
    const QString triggerFile = parser.value(QStringLiteral("scan-trigger"));
    QObject::connect(&trigger, &QTimer::timeout, &app, [&] {
        if (triggerFile.isEmpty() || !QFile::exists(triggerFile))
            return;
        trigger.stop();
        say(QStringLiteral("SCAN ") + container.read(networkStateProvider).state().localIps.join(QLatin1Char(',')));
        container.read(scanProvider)->startSmartScan();
    });
    trigger.start(100);

    if (parser.isSet(QStringLiteral("no-server"))) {
        say(QStringLiteral("READY -1"));
        nearby.startMulticastListener();
        return app.exec();
    }
    container.read(serverProvider)
        .restartServerFromSettings()
        .then(&app,
              [&](const std::optional<ServerState> &state) {
                  say(QStringLiteral("READY %1").arg(state ? state->port : -1));
                  nearby.startMulticastListener();
              })
        .onFailed(&app, [&](const std::exception &e) {
            say(QStringLiteral("SERVER-FAILED ") + QString::fromUtf8(e.what()));
            app.exit(2);
        });
    return app.exec();
}
