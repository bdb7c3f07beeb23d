// One instance of the text benchmark: the real root view, offscreen, over its
// own home folder, with the program's post-start work (LAN server, multicast
// listener), run on a test host by bench_chat_text. Driven over standard
// input, one command a line; times are CLOCK_MONOTONIC nanoseconds
// (std::chrono::steady_clock), the one clock of the machine, so the times of
// two instances compare directly.
//
//   chat_peer --home DIR --alias NAME --port P
//   first line: "ready <port> <did> <https 0|1> <fingerprint>" or "error <text>"
//
//   peer <ip> <port> <did> <https 0|1> <fingerprint> <alias>
//       the other instance; its conversation is selected (shown on the
//       connections page). Answers "ok".
//   send <n>
//       the chat input's send step (LocalChat.send) with the text
//       "bench text <n>" to the peer; answers "ok <n> <time before the call>".
//   quit
//
// Printed by themselves:
//   "seen <n> <time>"       a text "bench text <n>" from the peer is in this
//                           instance's timeline (stamped as the timeline
//                           publishes it);
//   "delivered <n> <time>"  a text sent from here has status 1 (the peer
//                           answered its direct-message request).

#include "core/settings/persistence_service.h"
#include "app/startup/kvr_application.h"
#include "app/startup/post_init.h"
#include "core/state/container.h"
#include "home/chat/local_chat_actions.h"
#include "home/desktop/pc_ui_state_notifier.h"
#include "nearby/chat/unify_message_provider.h"
#include "nearby/device_full_info.h"
#include "nearby/server/server_notifier.h"
#include "support/peer_program.h"
#include "support/qml_app.h"

#include <QCommandLineParser>
#include <QDir>
#include <QJsonObject>
#include <QQmlEngine>
#include <QSet>
#include <QSocketNotifier>

#include <chrono>
#include <cstdio>
#include <unistd.h>

using namespace kvr;
using kvr::test::say;

namespace {

const QString kPrefix = QStringLiteral("bench text ");

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The number of a benchmark text, or -1.
int numberOf(const UnifyMessage &m)
{
    if (!m.directMessage || !m.directMessage->data.startsWith(kPrefix))
        return -1;
    bool ok = false;
    const int n = m.directMessage->data.mid(kPrefix.size()).toInt(&ok);
    return ok ? n : -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    KvrApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("home"), QStringLiteral("home folder"), QStringLiteral("dir")},
                       {QStringLiteral("alias"), QStringLiteral("device name"), QStringLiteral("name")},
                       {QStringLiteral("port"), QStringLiteral("LAN port"), QStringLiteral("port")}});
    parser.process(app);
    const QString home = parser.value(QStringLiteral("home"));
    if (home.isEmpty()) {
        say(QStringLiteral("error --home is required"));
        return 2;
    }
    test::QmlApp qml(home, [&](PersistenceService &settings) {
        settings.setAlias(parser.value(QStringLiteral("alias")));
        if (parser.isSet(QStringLiteral("port")))
            settings.setPort(parser.value(QStringLiteral("port")).toInt());
        settings.setDestination(QDir(home).filePath(QStringLiteral("received")));
    });
    if (!qml.window()) {
        say(QStringLiteral("error the root view did not load"));
        return 1;
    }
    Container &c = qml.container();
    QString startError;
    postInit(c, [&](const QString &error) { startError = error; });
    auto &server = c.read(serverProvider);
    qml.waitUntil([&] { return server.state().has_value() || !startError.isEmpty(); }, 10000);
    if (!server.state()) {
        say(QStringLiteral("error the LAN server did not start: ") + startError);
        return 1;
    }
    const QString ownDid = c.read(deviceFullInfoProvider).state().did.value_or(QString());

    // Watches the timelines: texts arriving from the peer, and the status of
    // the texts sent from here.
    auto &timelines = c.read(unifyMessageProvider);
    QSet<int> seen;
    QSet<int> pending;
    QObject::connect(&timelines, &UnifyMessageProvider::timelinesChanged, &app, [&](const QStringList &keys) {
        const qint64 at = nowNs();
        for (const QString &key : keys) {
            const QList<UnifyMessage> &items = timelines.timeline(key);
            // The benchmark's texts go one at a time: they are among the newest.
            for (qsizetype i = 0; i < std::min<qsizetype>(items.size(), 8); ++i) {
                const UnifyMessage &m = items[i];
                const int n = numberOf(m);
                if (n < 0)
                    continue;
                if (m.directMessage->senderDeviceId != ownDid && !seen.contains(n)) {
                    seen.insert(n);
                    say(QStringLiteral("seen %1 %2").arg(n).arg(at));
                } else if (m.directMessage->senderDeviceId == ownDid && m.directMessage->status == 1 &&
                           pending.remove(n)) {
                    say(QStringLiteral("delivered %1 %2").arg(n).arg(at));
                }
            }
        }
    });

    auto *actions = qml.engine().singletonInstance<LocalChatActions *>(qmlTypeId("Qinghedu", 1, 0, "LocalChat"));
    if (!actions) {
        say(QStringLiteral("error the LocalChat singleton is missing"));
        return 1;
    }
    Device peer;
    auto run = [&](const QStringList &words) -> QString {
        const QString verb = words.value(0);
        if (verb == QLatin1String("peer") && words.size() >= 7) {
            Device d;
            d.ip = words[1];
            d.port = words[2].toInt();
            d.did = words[3];
            d.https = words[4] == QLatin1String("1");
            d.fingerprint = words[5];
            d.alias = words[6];
            d.version = QStringLiteral("2.0");
            d.deviceModel = QStringLiteral("Linux");
            peer = d;
            c.read(pcUIStateProvider).setCurrentChatDevice(d);
            return QStringLiteral("ok");
        }
        if (verb == QLatin1String("send") && words.size() >= 2 && !peer.isEmpty()) {
            const int n = words[1].toInt();
            pending.insert(n);
            const qint64 at = nowNs();
            if (!actions->send(peer, kPrefix + QString::number(n)))
                return QStringLiteral("error nothing was sent");
            return QStringLiteral("ok %1 %2").arg(n).arg(at);
        }
        return QStringLiteral("error unknown command");
    };

    say(QStringLiteral("ready %1 %2 %3 %4")
            .arg(server.state()->port)
            .arg(ownDid)
            .arg(server.state()->https ? 1 : 0)
            .arg(c.read(persistenceProvider)->getSecurityContext().certificateHash));

    test::readCommandLines(app, [&](const QString &line) {
        const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.value(0) == QLatin1String("quit"))
            return false;
        say(run(words));
        return true;
    });
    app.exec();
    std::fflush(stdout);
    _exit(0); // as the application ends: nothing is torn down
}
