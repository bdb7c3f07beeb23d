// The file manager tab over 100,000 files (`--entries N`), a third from each
// of the local-network history, the cloud file messages and the drive
// transfers, each with its file on disk:
// - first page: from the click on the navigation's "文件" entry, once the
//   application has done its own loading, until a swapped frame shows the
//   first twenty rows. The tab rebuilds the list
//   from the three tables (and checks every file) on that click. Each round
//   is a fresh process over the same home, as the user meets the tab.
// - search: each keystroke typed into the search field until the next
//   swapped frame, which shows the re-filtered rows.
//
// Run it offscreen inside a private network namespace:
//   QT_QPA_PLATFORM=offscreen unshare --net sh -c 'ip link set lo up && exec bench_file_manager'
// Options: --entries N (default 100000), --rounds N (default 5).

#include "app/startup/kvr_application.h"
#include "bench/support/bench_options.h"
#include "bench/support/bench_output.h"
#include "bench/support/frame_probe.h"
#include "core/state/container.h"
#include "database/database_holder.h"
#include "database/sql/sql_connection.h"
#include "support/await_future.h"
#include "support/qml_app.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace kvr;
using namespace kvr::bench;

namespace {

constexpr double kFirstPageTargetMs = 200;
constexpr double kKeystrokeTargetMs = 50;

QString fileDir(const QString &home) { return home + QStringLiteral("/Downloads/bench"); }

// The files, then the rows of the three tables pointing at them.
int seed(const QString &home, int entries)
{
    test::QmlApp app(home, {});
    if (!app.waitForItem(QStringLiteral("pcHomePage"), 20000)) {
        say(QStringLiteral("FAILED the root view did not load"));
        return 1;
    }
    const QString dir = fileDir(home);
    for (int i = 0; i < entries; ++i) {
        const QString folder = dir + QStringLiteral("/%1").arg(i / 1000);
        if (i % 1000 == 0)
            QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/file_%1.bin").arg(i, 6, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly)) {
            say(QStringLiteral("FAILED cannot write ") + f.fileName());
            return 1;
        }
    }
    // Row i (1-based) names file i-1; the sources take turns.
    const QString path =
        QStringLiteral("'%1/' || ((i - 1) / 1000) || '/file_' || printf('%06d', i - 1) || '.bin'").arg(dir);
    const QString name = QStringLiteral("'file_' || printf('%06d', i - 1) || '.bin'");
    const QString series =
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) ");
    test::await(DatabaseHolder::get().run<void>([=](SqlConnection &db) {
        db.transaction([&] {
            db.execute(
                QStringLiteral("INSERT INTO message_entity_tb (msg_entity_type, id, file_name, file_type, media_id, "
                               "path, saved_to_gallery, file_size, data, status, message_type, base64_encoded, "
                               "sender_alias, sender_device_id, receiver_alias, receiver_device_id, timestamp) ") +
                    series +
                    QStringLiteral("SELECT 'fileReceive', 'm' || i, %1, 'pdf', '', %2, 0, i * 1000, '', 2, 0, 0, "
                                   "'Peer', 'did-peer', 'Me', 'did-me', 1746093600 + i FROM n WHERE i % 3 = 1")
                        .arg(name, path),
                {SqlValue(qint64(entries))});
            db.execute(
                QStringLiteral("INSERT INTO local_msg_data_tb (msg_id, msg_type, source_type, msg_data, "
                               "sender_device_id, receiver_device_id, chat_search_key, timestamp, user_id, status) ") +
                    series +
                    QStringLiteral("SELECT 'cloud-msg-' || i, 1, 0, '{}', 'a', 'b', 'k', 1746093600 + i, 7, 1 FROM n "
                                   "WHERE i % 3 = 2"),
                {SqlValue(qint64(entries))});
            db.execute(
                QStringLiteral("INSERT INTO local_file_msg_tb (file_id, msg_id, file_name, file_type, file_size, "
                               "no_wait, get_url, file_local_path, is_upload, percent, file_handle_state, "
                               "file_handle_msg) ") +
                    series +
                    QStringLiteral("SELECT 'cloud-file-' || i, 'cloud-msg-' || i, %1, 12, i * 1000, 0, 'u', %2, 0, 1, "
                                   "2, '' FROM n "
                                   "WHERE i % 3 = 2")
                        .arg(name, path),
                {SqlValue(qint64(entries))});
            db.execute(
                QStringLiteral("INSERT INTO pan_local_entity_tb (file_name, file_type, file_size, webdav_client_id, "
                               "pan_path, local_path, timestamp) ") +
                    series +
                    QStringLiteral("SELECT %1, 'video/mp4', i * 1000, 'drive', '/dav/' || i, %2, 1746093600 + i "
                                   "FROM n WHERE i % 3 = 0")
                        .arg(name, path),
                {SqlValue(qint64(entries))});
        });
    }));
    say(QStringLiteral("seeded"));
    return 0;
}

// One first open and a typed search in this process.
int open(const QString &home, int entries)
{
    test::QmlApp app(home, {});
    if (!app.waitForItem(QStringLiteral("pcHomePage"), 20000)) {
        say(QStringLiteral("FAILED the root view did not load"));
        return 1;
    }
    QQuickItem *tab = app.item(QStringLiteral("navTab_fileManager"));
    if (!tab) {
        say(QStringLiteral("FAILED no file manager entry in the navigation"));
        return 1;
    }
    // The application's own loading after its first frame (the conversations
    // among them) goes first: the user opens the tab on a loaded application.
    QTest::qWait(500);
    test::await(DatabaseHolder::get().run<void>([](SqlConnection &) {}));
    const int firstPage = std::min(entries, 20);
    FrameProbe frame(app.window());
    frame.arm([&] {
        QQuickItem *list = app.item(QStringLiteral("fileManagerList"));
        return list && list->property("count").toInt() == firstPage && app.item(QStringLiteral("fileManagerRow_0"));
    });
    qint64 start = nowNs();
    app.click(tab);
    if (!app.waitUntil([&] { return frame.seen(); }, 60000)) {
        say(QStringLiteral("FAILED the first page was not shown"));
        return 1;
    }
    say(QStringLiteral("open %1").arg(double(frame.at() - start) / 1e6, 0, 'f', 2));

    // "file_01234" narrows the list keystroke by keystroke.
    if (!app.click(QStringLiteral("fileManagerSearch"))) {
        say(QStringLiteral("FAILED no search field"));
        return 1;
    }
    QObject *model = app.item(QStringLiteral("fileManagerList"))->property("model").value<QObject *>();
    QString typed;
    for (const QChar c : QStringLiteral("file_01234")) {
        typed += c;
        frame.arm([&] { return model->property("searchText").toString() == typed; });
        start = nowNs();
        app.typeText(QString(c));
        if (!app.waitUntil([&] { return frame.seen(); }, 10000)) {
            say(QStringLiteral("FAILED no frame after typing ") + typed);
            return 1;
        }
        say(QStringLiteral("key %1").arg(double(frame.at() - start) / 1e6, 0, 'f', 2));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    offscreenUnlessSet();
    KvrApplication qapp(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({numberOption(QStringLiteral("entries"), QStringLiteral("files"), 100000),
                       numberOption(QStringLiteral("rounds"), QStringLiteral("rounds"), 5),
                       {QStringLiteral("home"), QStringLiteral("the home folder of a child"), QStringLiteral("path")},
                       {QStringLiteral("seed"), QStringLiteral("fill the home")},
                       {QStringLiteral("open"), QStringLiteral("one open in this process")}});
    parser.process(qapp);
    const int entries = number(parser, QStringLiteral("entries"));
    const QString home = parser.value(QStringLiteral("home"));
    if (parser.isSet(QStringLiteral("seed")))
        return seed(home, entries);
    if (parser.isSet(QStringLiteral("open")))
        return open(home, entries);

    QTemporaryDir dir;
    auto run = [&](const QString &mode) {
        return runSelf(
            {mode, QStringLiteral("--home"), dir.path(), QStringLiteral("--entries"), QString::number(entries)},
            600000);
    };
    const QStringList seeded = run(QStringLiteral("--seed"));
    if (!seeded.contains(QStringLiteral("seeded"))) {
        say(QStringLiteral("FAILED seeding: ") + seeded.join(QLatin1Char('\n')));
        return 1;
    }
    const int rounds = number(parser, QStringLiteral("rounds"));
    QList<double> opens;
    QList<double> keys;
    for (int round = 0; round < rounds; ++round) {
        const QStringList lines = run(QStringLiteral("--open"));
        QList<double> roundKeys;
        for (const QString &line : lines) {
            if (line.startsWith(QLatin1String("open ")))
                opens << line.mid(5).toDouble();
            else if (line.startsWith(QLatin1String("key ")))
                roundKeys << line.mid(4).toDouble();
        }
        if (roundKeys.size() != 10 || opens.size() != round + 1) {
            say(QStringLiteral("FAILED round %1: %2").arg(round).arg(lines.join(QLatin1Char('\n'))));
            return 1;
        }
        keys << roundKeys;
        say(QStringLiteral("round %1: first page %2 ms, keystrokes median %3 ms, max %4 ms")
                .arg(round)
                .arg(opens.last(), 0, 'f', 2)
                .arg(median(roundKeys), 0, 'f', 2)
                .arg(maximum(roundKeys), 0, 'f', 2));
    }
    const double open = median(opens);
    const double key = median(keys);
    const bool ok = open < kFirstPageTargetMs && key < kKeystrokeTargetMs;
    say(QString());
    say(QStringLiteral("Summary"));
    say(QStringLiteral("  %1 file manager tab, first page over %2 files: median %3 ms (target < %4 ms)")
            .arg(verdict(open < kFirstPageTargetMs))
            .arg(entries)
            .arg(open, 0, 'f', 2)
            .arg(kFirstPageTargetMs));
    say(QStringLiteral("  %1 search keystroke re-filters: median %2 ms, max %3 ms (target < %4 ms)")
            .arg(verdict(key < kKeystrokeTargetMs))
            .arg(key, 0, 'f', 2)
            .arg(maximum(keys), 0, 'f', 2)
            .arg(kKeystrokeTargetMs));
    return ok ? 0 : 2;
}
