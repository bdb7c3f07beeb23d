// One full instance of the application for the two-host tests: the real root
// view, offscreen, over its own home folder, then the program's post-start
// work (LAN server from the settings, multicast listener). Run it inside a
// network namespace; it is driven over standard input, one command a line
// (see peer_commands.h), and answers each with one line on standard output.
//
//   qml_peer --home DIR --alias NAME [--port P] [--receive-dir DIR] [--cloud URL] [--stall-timeout MS] [--https]
//
// With --cloud the instance talks to the fake cloud at URL (behind a test
// chat service), so it can be signed in through its screens. --stall-timeout
// shortens how long a transfer's bytes may stop moving before it fails (a
// link taken down in a test). --https serves the LAN over HTTPS (加密 on).
//
// First line: "ready <port>" once the LAN server runs, or "error <text>".
// Ends on "quit" or when standard input closes, with exit code 0, or 66 when
// ThreadSanitizer reported a race (its own exit code, which exitNow skips).

#include "cloud/api/cloud_api_client.h"
#include "core/settings/persistence_service.h"
#include "app/startup/kvr_application.h"
#include "app/startup/post_init.h"
#include "core/logging/logger.h"
#include "core/logging/logger_manager.h"
#include "core/state/container.h"
#include "core/util/exit_now.h"
#include "nearby/http/http_client_set.h"
#include "nearby/server/server_notifier.h"
#include "peer_commands.h"
#include "support/fake_im.h"
#include "support/qml_app.h"

#include <QCommandLineParser>
#include <QDir>
#include <QSocketNotifier>

#include <atomic>
#include <cstdio>
#include <unistd.h>

using namespace kvr;

namespace {

std::atomic_bool g_raceReported{false};

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

#if defined(__SANITIZE_THREAD__)
// Called by ThreadSanitizer after it printed a report (not for suppressed ones).
extern "C" void __tsan_on_report(void *) { g_raceReported = true; }
#endif

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    KvrApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(
        {{QStringLiteral("home"), QStringLiteral("home folder"), QStringLiteral("dir")},
         {QStringLiteral("alias"), QStringLiteral("device name"), QStringLiteral("name")},
         {QStringLiteral("port"), QStringLiteral("LAN port"), QStringLiteral("port")},
         {QStringLiteral("receive-dir"), QStringLiteral("receive folder"), QStringLiteral("dir")},
         {QStringLiteral("cloud"), QStringLiteral("cloud address"), QStringLiteral("url")},
         {QStringLiteral("stall-timeout"), QStringLiteral("transfer stall time-out"), QStringLiteral("ms")},
         {QStringLiteral("https"), QStringLiteral("serve the LAN over HTTPS")}});
    parser.process(app);
    const QString home = parser.value(QStringLiteral("home"));
    if (home.isEmpty()) {
        say(QStringLiteral("error --home is required"));
        return 2;
    }
    const QString receiveDir = parser.isSet(QStringLiteral("receive-dir"))
        ? parser.value(QStringLiteral("receive-dir"))
        : QDir(home).filePath(QStringLiteral("received"));
    QDir().mkpath(receiveDir);

    std::vector<Container::Override> overrides;
    std::shared_ptr<test::FakeIm> chat;
    if (parser.isSet(QStringLiteral("cloud"))) {
        CloudApiConfig cloudConfig = buildCloudApiConfig();
        cloudConfig.baseUrl = QUrl(parser.value(QStringLiteral("cloud")));
        overrides.push_back(overrideWith(cloudApiConfigProvider, cloudConfig));
        chat = test::FakeIm::install();
    }
    if (parser.isSet(QStringLiteral("stall-timeout")))
        overrides.push_back(
            overrideWith(transferStallProvider,
                         std::chrono::milliseconds(parser.value(QStringLiteral("stall-timeout")).toLongLong())));
    test::QmlApp qml(home, std::move(overrides), [&](PersistenceService &settings) {
        if (parser.isSet(QStringLiteral("alias")))
            settings.setAlias(parser.value(QStringLiteral("alias")));
        if (parser.isSet(QStringLiteral("port")))
            settings.setPort(parser.value(QStringLiteral("port")).toInt());
        settings.setDestination(QDir(receiveDir).absolutePath());
        if (parser.isSet(QStringLiteral("https")))
            settings.setHttps(true);
    });
    if (!qml.window()) {
        say(QStringLiteral("error the root view did not load"));
        return 1;
    }
    // With KVR_PEER_LOG_DIR set (the homes are kept then), the instance
    // writes its whole log in its home, as the application does.
    if (qEnvironmentVariableIsSet("KVR_PEER_LOG_DIR")) {
        LoggerManager::instance().init();
        Logger::setRootLevel(LogLevel::All);
        LoggerManager::instance().attachRecordWriter();
    }

    // The program's post-start work, as the root view starts it.
    QString startError;
    postInit(qml.container(), [&](const QString &error) { startError = error; });
    auto &server = qml.container().read(serverProvider);
    qml.waitUntil([&] { return server.state().has_value() || !startError.isEmpty(); }, 10000);
    if (!server.state()) {
        say(QStringLiteral("error the LAN server did not start: ") + startError);
        return 1;
    }
    say(QStringLiteral("ready %1").arg(server.state()->port));

    // Commands may wait (running the event loop), so input that arrives
    // meanwhile is queued and run in order afterwards.
    test::e2e::PeerCommands commands(qml);
    QByteArray pending;
    bool busy = false;
    bool inputClosed = false;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            inputClosed = true;
            input.setEnabled(false);
        } else {
            pending.append(buffer, n);
        }
        if (busy)
            return;
        busy = true;
        for (qsizetype end; !commands.quitRequested() && (end = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (!line.trimmed().isEmpty())
                say(commands.run(line));
        }
        busy = false;
        if (commands.quitRequested() || inputClosed)
            app.quit();
    });

    app.exec();
    // Like the program: the process ends at once, nothing is torn down, and
    // what is due to be written is written first.
    std::fflush(stdout);
    exitNow(g_raceReported ? 66 : 0);
}
