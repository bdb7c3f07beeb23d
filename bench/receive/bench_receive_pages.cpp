// Opening the receive page and the receive options page of a large offer in
// the real root view: a sender on loopback offers N files (default 1,000) to
// the application's LAN server (quick-save off), and
//   - receive page: from the server's request for the page (the offer was
//     read and its session published) until a frame has been swapped that
//     shows the page with its file list and an enabled "接受" (every file of
//     this offer selected); the time from sending the offer to that request is printed
//     beside it;
//   - options page: from the click on "设置" until a frame has been swapped
//     that shows the options page with its first file row;
// repeated several times, each offer declined with the back action before
// the next.
//
// Run it offscreen inside a private network namespace (it starts the LAN
// server on loopback):
//   QT_QPA_PLATFORM=offscreen unshare --net sh -c 'ip link set lo up && exec bench_receive_pages'
// Options: --files N (default 1000), --rounds N (default 10).

#include "app/startup/kvr_application.h"
#include "bench/support/bench_options.h"
#include "bench/support/bench_output.h"
#include "bench/support/frame_probe.h"
#include "core/navigation/navigator.h"
#include "core/settings/settings_notifier.h"
#include "core/state/container.h"
#include "nearby/api_route.h"
#include "nearby/http/http_client_set.h"
#include "nearby/server/selected_receiving_files_notifier.h"
#include "nearby/server/server_notifier.h"
#include "support/await_future.h"
#include "support/qml_app.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace kvr;
using namespace kvr::bench;

namespace {

constexpr double kTargetMs = 300;

// An offer of `count` files of mixed kinds and names, some in subfolders.
QByteArray offerBody(int count, int round)
{
    static const char *const kinds[] = {"jpg", "pdf", "txt", "mp4", "zip"};
    QJsonObject files;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("r%1-f%2").arg(round).arg(i);
        const char *kind = kinds[i % 5];
        const QString name = (i % 7 == 0 ? QStringLiteral("相册/第%1组/").arg(i / 70) : QString()) +
            QStringLiteral("文件-%1-%2.%3").arg(round).arg(i, 4, 10, QLatin1Char('0')).arg(QLatin1String(kind));
        files.insert(id,
                     QJsonObject{{"id", id},
                                 {"fileName", name},
                                 {"size", 1000 + i * 4099},
                                 {"fileType", kind == kinds[0] ? "image/jpeg" : "application/octet-stream"}});
    }
    const QJsonObject info{{"alias", "书房电脑"},     {"version", "2.0"},          {"deviceModel", "Linux"},
                           {"deviceType", "desktop"}, {"fingerprint", "FP-BENCH"}, {"port", 9},
                           {"protocol", "http"},      {"download", false},         {"did", "did-bench"}};
    return QJsonDocument(QJsonObject{{"info", info}, {"files", files}}).toJson(QJsonDocument::Compact);
}

class Bench {
public:
    Bench(test::QmlApp &app, int port, int files) : m_app(app), m_port(port), m_files(files), m_frame(app.window())
    {
        QObject::connect(
            &server(), &ServerNotifier::receivePageRequested, m_app.window(), [this] { m_requestedAt = nowNs(); },
            Qt::DirectConnection);
    }

    ServerNotifier &server() { return m_app.container().read(serverProvider); }

    // A visible item of that name whose page is in place.
    QQuickItem *shown(const QString &name) const
    {
        QQuickItem *item = m_app.item(name);
        return item && item->isVisible() && item->opacity() > 0 ? item : nullptr;
    }

    bool stackAtRest()
    {
        QObject *stack = m_app.find(QStringLiteral("pageStack"));
        return runUntil([stack] { return !stack || !stack->property("busy").toBool(); }, 10000);
    }

    // Offers the files and answers the milliseconds from the page request to
    // the frame that shows the page ready; -1 on time-out.
    double openReceivePage(int round, double *offerMs)
    {
        m_requestedAt = -1;
        // The selection outlives an offer: it counts once it holds this one's files.
        const QString ids = QStringLiteral("r%1-").arg(round);
        m_frame.arm([this, ids] {
            QQuickItem *accept = shown(QStringLiteral("receiveAcceptButton"));
            QQuickItem *list = shown(QStringLiteral("receiveFileList"));
            const auto &selection = m_app.container().read(selectedReceivingFilesProvider).state();
            return m_requestedAt >= 0 && accept && accept->isEnabled() && list &&
                !list->property("text").toString().isEmpty() && selection.size() == m_files &&
                selection.first().id.startsWith(ids);
        });
        HttpRequest r;
        r.method = "POST";
        r.url = QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(apiRouteV2Path(ApiRoute::prepareUpload));
        r.headers = {{"content-type", "application/json"}};
        r.body = offerBody(m_files, round);
        const qint64 sentAt = nowNs();
        m_reply = m_app.container().read(httpClientsProvider).state().sessionClient->send(r);
        const bool framed = runUntil([this] { return m_frame.seen(); }, 20000);
        m_frame.disarm();
        *offerMs = double(m_requestedAt - sentAt) / 1e6;
        return framed ? double(m_frame.at() - m_requestedAt) / 1e6 : -1;
    }

    double openOptionsPage()
    {
        if (!stackAtRest())
            return -1;
        QQuickItem *button = shown(QStringLiteral("receiveOptionsButton"));
        if (!button)
            return -1;
        m_frame.arm([this] {
            QQuickItem *row = shown(QStringLiteral("receiveOptionsName0"));
            return shown(QStringLiteral("receiveOptionsPage")) && row && !row->property("text").toString().isEmpty();
        });
        const qint64 start = nowNs();
        m_app.click(button);
        const bool framed = runUntil([this] { return m_frame.seen(); }, 20000);
        m_frame.disarm();
        return framed ? double(m_frame.at() - start) / 1e6 : -1;
    }

    // Back to the receive page, then the offer declined with the back action.
    bool decline()
    {
        if (!stackAtRest())
            return false;
        m_app.pressKey(Qt::Key_Escape);
        if (!stackAtRest() ||
            !runUntil([this] { return shown(QStringLiteral("receiveAcceptButton")) != nullptr; }, 10000))
            return false;
        m_app.pressKey(Qt::Key_Escape);
        const bool answered = runUntil([this] { return m_reply.isFinished(); }, 10000);
        return answered && runUntil([this] { return !server().state()->session; }, 10000) && stackAtRest();
    }

    int run(int rounds)
    {
        QList<double> receive, options, offers;
        double firstReceive = -1;
        double firstOptions = -1;
        for (int round = 0; round <= rounds; ++round) {
            double offerMs = 0;
            const double receiveMs = openReceivePage(round, &offerMs);
            if (receiveMs < 0) {
                say(QStringLiteral("FAILED round %1: no frame showed the receive page ready").arg(round));
                return 1;
            }
            const double optionsMs = openOptionsPage();
            if (optionsMs < 0) {
                say(QStringLiteral("FAILED round %1: no frame showed the options page's first row").arg(round));
                return 1;
            }
            if (!decline()) {
                say(QStringLiteral("FAILED round %1: the offer was not declined").arg(round));
                return 1;
            }
            say(QStringLiteral("  round %1%2: offer read %3 ms, receive page %4 ms, options page %5 ms")
                    .arg(round)
                    .arg(round == 0 ? QStringLiteral(" (first open ever)") : QString())
                    .arg(offerMs, 0, 'f', 1)
                    .arg(receiveMs, 0, 'f', 1)
                    .arg(optionsMs, 0, 'f', 1));
            if (round == 0) {
                firstReceive = receiveMs;
                firstOptions = optionsMs;
                continue;
            }
            receive << receiveMs;
            options << optionsMs;
            offers << offerMs;
        }
        const Stats r = stats(receive);
        const Stats o = stats(options);
        const Stats f = stats(offers);
        say(QString());
        say(QStringLiteral("Summary (%1 files offered, %2 rounds)").arg(m_files).arg(rounds));
        say(QStringLiteral("  info    first open ever (components compiled): receive page %1 ms, options page %2 ms")
                .arg(firstReceive, 0, 'f', 1)
                .arg(firstOptions, 0, 'f', 1));
        say(QStringLiteral("  info    offer sent until the page is requested (body read, session made): median %1 ms, "
                           "max %2 ms")
                .arg(f.median, 0, 'f', 1)
                .arg(f.max, 0, 'f', 1));
        const bool receiveOk = sayJudged(QStringLiteral("receive page to its ready frame"), r, kTargetMs);
        const bool optionsOk = sayJudged(QStringLiteral("options page to its first row's frame"), o, kTargetMs);
        return receiveOk && optionsOk ? 0 : 2;
    }

private:
    test::QmlApp &m_app;
    int m_port;
    int m_files;
    FrameProbe m_frame;
    QFuture<HttpResponse> m_reply;
    qint64 m_requestedAt = -1;
};

} // namespace

int main(int argc, char **argv)
{
    offscreenUnlessSet();
    KvrApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({numberOption(QStringLiteral("files"), QStringLiteral("offered files"), 1000),
                       numberOption(QStringLiteral("rounds"), QStringLiteral("timed opens"), 10)});
    parser.process(app);
    const int files = number(parser, QStringLiteral("files"), 1);
    const int rounds = number(parser, QStringLiteral("rounds"), 2);

    test::QmlApp qml;
    if (!qml.window() || !qml.waitForItem(QStringLiteral("pcConnectionsTab"), 20000)) {
        say(QStringLiteral("FAILED the root view did not show the connections page"));
        return 1;
    }
    QTemporaryDir inbox;
    auto &settings = qml.container().read(settingsProvider);
    settings.setDestination(inbox.path());
    settings.setQuickSave(false);
    const auto started =
        test::await(qml.container().read(serverProvider).startServer(QStringLiteral("Bench"), false, 0));
    if (!started) {
        say(QStringLiteral("FAILED the LAN server did not start"));
        return 1;
    }
    say(QStringLiteral("Receive pages of an offer of %1 files, %2 rounds").arg(files).arg(rounds));
    Bench bench(qml, started->port, files);
    const int result = bench.run(rounds);
    test::await(qml.container().read(serverProvider).stopServer());
    return result;
}
