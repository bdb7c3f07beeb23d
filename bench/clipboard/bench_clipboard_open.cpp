// Opening the clipboard tab in the real root view over a stored history:
// from the click on the navigation's clipboard entry until a frame has been
// swapped that shows the first page (its first entry drawn). Each round is a
// fresh process (the first open of the tab, as the user meets it), with
// 10,000 entries (`--entries N`), alternating with the reference: the same
// open over exactly one page (30 entries).
//
// Run it offscreen inside a private network namespace (the root view is the
// application's own):
//   QT_QPA_PLATFORM=offscreen unshare --net sh -c 'ip link set lo up && exec bench_clipboard_open'
// Options: --entries N (default 10000), --rounds N (default 10).

#include "app/startup/kvr_application.h"
#include "bench/support/bench_options.h"
#include "bench/support/bench_output.h"
#include "bench/support/frame_probe.h"
#include "core/state/container.h"
#include "database/database_holder.h"
#include "database/sql/sql_connection.h"
#include "support/await_future.h"
#include "support/qml_app.h"

#include <QQuickItem>

#include <algorithm>

using namespace kvr;
using namespace kvr::bench;

namespace {

constexpr double kTargetMs = 100;

// One open in this process; prints "open <ms>" or "FAILED <why>".
int child(int entries)
{
    test::QmlApp app;
    if (!app.waitForItem(QStringLiteral("pcHomePage"), 20000)) {
        say(QStringLiteral("FAILED the root view did not load"));
        return 1;
    }
    test::await(DatabaseHolder::get().run<void>([entries](SqlConnection &db) {
        db.execute(QStringLiteral("INSERT INTO clipboard_content_tb (content, create_time, sender, base64_encoded) "
                                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                  "SELECT 'clipboard text number ' || i || ' with a few more words in it', "
                                  "1746093600 + i, 'Peer', 0 FROM n"),
                   {SqlValue(qint64(entries))});
    }));
    QQuickItem *tab = app.item(QStringLiteral("navTab_clipboard"));
    if (!tab) {
        say(QStringLiteral("FAILED no clipboard entry in the navigation"));
        return 1;
    }
    const int firstPage = std::min(entries, 30);
    FrameProbe frame(app.window());
    frame.arm([&] {
        QQuickItem *list = app.item(QStringLiteral("clipboardList"));
        return list && list->property("count").toInt() == firstPage && app.item(QStringLiteral("clipboardEntry_0"));
    });
    const qint64 start = nowNs();
    app.click(tab);
    if (!app.waitUntil([&] { return frame.seen(); }, 20000)) {
        say(QStringLiteral("FAILED the first page was not shown"));
        return 1;
    }
    say(QStringLiteral("open %1").arg(double(frame.at() - start) / 1e6, 0, 'f', 2));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    offscreenUnlessSet();
    KvrApplication qapp(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({numberOption(QStringLiteral("entries"), QStringLiteral("stored entries"), 10000),
                       numberOption(QStringLiteral("rounds"), QStringLiteral("rounds"), 10),
                       {QStringLiteral("child"), QStringLiteral("one open in this process")}});
    parser.process(qapp);
    const int entries = number(parser, QStringLiteral("entries"));
    if (parser.isSet(QStringLiteral("child")))
        return child(entries);

    const int rounds = number(parser, QStringLiteral("rounds"));
    QList<double> full;
    QList<double> reference;
    for (int round = 0; round < rounds; ++round) {
        for (const int n : {entries, 30}) {
            const QStringList out =
                runSelf({QStringLiteral("--child"), QStringLiteral("--entries"), QString::number(n)}, 120000);
            const QString line = out.last();
            if (!line.startsWith(QLatin1String("open "))) {
                say(QStringLiteral("FAILED round %1 with %2 entries: %3")
                        .arg(round)
                        .arg(n)
                        .arg(out.join(QLatin1Char('\n'))));
                return 1;
            }
            const double ms = line.mid(5).toDouble();
            (n == entries ? full : reference) << ms;
            say(QStringLiteral("round %1: %2 entries %3 ms").arg(round).arg(n).arg(ms, 0, 'f', 2));
        }
    }
    const double m = median(full);
    say(QString());
    say(QStringLiteral("Summary"));
    say(QStringLiteral("  info    reference, one page of 30 entries: median %1 ms").arg(median(reference), 0, 'f', 2));
    say(QStringLiteral("  %1 clipboard tab, first page over %2 entries: median %3 ms (target < %4 ms)")
            .arg(verdict(m < kTargetMs))
            .arg(entries)
            .arg(m, 0, 'f', 2)
            .arg(kTargetMs));
    return m < kTargetMs ? 0 : 2;
}
