// Times the hot statements of the local database with 100,000 rows in
// message_entity_tb and local_msg_data_tb: a page of the newest 10 messages of
// one conversation, and inserts. Each figure is the time the access object's
// statement takes on the database thread (between two marker jobs queued
// around it), and the round trip from the main thread and back.
//
// Usage: bench_database [folder for the database file]

#include "database/app_database.h"
#include "database/daos/local_msg_dao.h"
#include "database/daos/message_db.h"
#include "database/daos/message_entity_dao.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>

using namespace kvr;

namespace {

// fill() deals the rows out by i % kConversations, so each conversation starts with 100000 / 100 =
// 1000 of them. The page at offset 500 in runAll() relies on this: with fewer than 510 rows per
// conversation it would come back short or empty, and its time would mean little.
constexpr int kRows = 100000;
constexpr int kConversations = 100;
constexpr int kRuns = 500;

// Polls the future and runs this thread's pending events in between, for at most 1 ms a pass, so
// anything that is delivered to the main thread still gets through. Blocking in waitForFinished()
// from the start would hold such events back.
template <class T>
T await(QFuture<T> future)
{
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // A void future has no value to return, so this must be decided at compile time; the other
    // branch would not build for it.
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

using Clock = std::chrono::steady_clock;

struct Sample {
    double onThreadMs;
    double roundTripMs;
};

// Runs `call` (which queues one access-object operation) between two marker
// jobs and measures both the time on the database thread and the round trip.
template <class Call>
Sample measure(AppDatabase &db, Call call)
{
    // The marker jobs write these from the database thread. Shared ownership lets each job keep
    // its target alive without referring to this stack frame.
    auto start = std::make_shared<Clock::time_point>();
    auto end = std::make_shared<Clock::time_point>();
    const auto before = Clock::now();
    auto first = db.run<void>([start](SqlConnection &) { *start = Clock::now(); });
    // The call has to queue its work here, between the two markers: the thread time is the gap
    // between them, so it also takes in the small cost of passing from one job to the next.
    auto result = call();
    auto last = db.run<void>([end](SqlConnection &) { *end = Clock::now(); });
    await(result);
    // Taken before the markers are awaited, so that waiting for the end marker does not lengthen
    // the round trip.
    const auto roundTrip = Clock::now() - before;
    // Both markers must have finished before *start and *end are read below; the result alone can
    // be ready while the end marker is still to run.
    await(first);
    await(last);
    return {std::chrono::duration<double, std::milli>(*end - *start).count(),
            std::chrono::duration<double, std::milli>(roundTrip).count()};
}

void report(const char *name, QList<Sample> samples)
{
    // Sorts one field of the samples and picks by index. With 500 samples the median is
    // values[250], p99 is values[495] and the maximum is the last. An empty list has no such
    // elements, so report() needs at least one sample.
    auto pick = [&](auto field) {
        QList<double> values;
        for (const auto &s : samples)
            values << s.*field;
        std::sort(values.begin(), values.end());
        return std::array<double, 3>{values[values.size() / 2], values[values.size() * 99 / 100], values.last()};
    };
    const auto onThread = pick(&Sample::onThreadMs);
    const auto roundTrip = pick(&Sample::roundTripMs);
    std::printf("%-44s database thread: median %.3f ms, p99 %.3f ms, max %.3f ms | round trip: median %.3f ms, "
                "p99 %.3f ms\n",
                name, onThread[0], onThread[1], onThread[2], roundTrip[0], roundTrip[1]);
}

void fill(AppDatabase &db)
{
    // All 200,000 inserts go through one job and one transaction; a transaction for each row would
    // make the filling far slower.
    await(db.run<void>([](SqlConnection &c) {
        c.transaction([&] {
            for (int i = 0; i < kRows; ++i) {
                // Row 1234 becomes cloud-msg-00001234 in conversation-34 with timestamp
                // 1700001234. Neighbouring rows of one conversation therefore lie 100 inserts
                // apart, and a higher number means a newer message.
                c.execute(QStringLiteral("INSERT INTO local_msg_data_tb (msg_id, msg_type, source_type, msg_data, "
                                         "sender_device_id, receiver_device_id, chat_search_key, timestamp, user_id, "
                                         "status) VALUES (?, 0, 0, ?, 'dev-a', 'dev-b', ?, ?, 1, 1)"),
                          {QStringLiteral("cloud-msg-%1").arg(i, 8, 10, QLatin1Char('0')),
                           QStringLiteral("message text number %1").arg(i),
                           QStringLiteral("conversation-%1").arg(i % kConversations), qint64(1700000000 + i)});
                c.execute(QStringLiteral("INSERT INTO message_entity_tb (msg_entity_type, id, file_name, file_type, "
                                         "media_id, path, saved_to_gallery, file_size, data, status, message_type, "
                                         "base64_encoded, sender_alias, sender_device_id, receiver_alias, "
                                         "receiver_device_id, timestamp) VALUES ('txt', ?, '', '', '', '', 0, 5, "
                                         "'hello', 1, 1, 0, 'me', 'did-me', 'peer', 'did-peer', ?)"),
                          {QStringLiteral("lan-msg-%1").arg(i, 8, 10, QLatin1Char('0')), qint64(1700000000 + i)});
            }
        });
    }));
}

void runAll(AppDatabase &db, const char *label)
{
    std::printf("-- %s\n", label);
    // The fixed seed gives both passes the same sequence of conversations, so their figures differ
    // by the indexes and not by the keys drawn.
    std::mt19937 random(42);
    LocalMsgDao msgDao(db);
    MessageDB history(db);
    // Static, so that the second pass goes on at new-msg-00000501. Starting again at 1 would
    // repeat ids the first pass has already stored, and the inserts would no longer be of new
    // messages.
    static int serial = 0;

    QList<Sample> page, deepPage, cloudInsert, historyInsert, historyResave;
    for (int i = 0; i < kRuns; ++i) {
        const QString key = QStringLiteral("conversation-%1").arg(random() % kConversations);
        page << measure(db, [&] { return msgDao.getList(key, 0, 1); });
        deepPage << measure(db, [&] { return msgDao.getList(key, 500, 1); });

        const QString id = QStringLiteral("new-msg-%1").arg(++serial, 8, 10, QLatin1Char('0'));
        const CloudMsgData msg{id,
                               0,
                               0,
                               QStringLiteral("new text"),
                               QDateTime::currentDateTime(),
                               QStringLiteral("dev-a"),
                               QStringLiteral("dev-b"),
                               key};
        cloudInsert << measure(db, [&] { return msgDao.saveCloudMsg(1, msg, 0); });

        // Starts with status 0; the same entry is saved again below with status 1, which makes the
        // second save a change to a stored message. measure() waits for each save to finish before
        // the status is altered.
        DirectMessageEntry entry{id,
                                 1,
                                 QStringLiteral("hi there"),
                                 QStringLiteral("me"),
                                 QStringLiteral("did-me"),
                                 QStringLiteral("peer"),
                                 QStringLiteral("did-peer"),
                                 0,
                                 QDateTime::currentDateTime(),
                                 false};
        historyInsert << measure(db, [&] { return history.saveTxtMessage(entry); });
        entry.status = 1;
        historyResave << measure(db, [&] { return history.saveTxtMessage(entry); });
    }
    report("LocalMsgDao.getList (newest 10, offset 0)", page);
    report("LocalMsgDao.getList (10 at offset 500)", deepPage);
    report("LocalMsgDao.saveCloudMsg (new message)", cloudInsert);
    report("MessageDB.saveTxtMessage (new message)", historyInsert);
    report("MessageDB.saveTxtMessage (status change)", historyResave);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Declared before the database, so it is destroyed after it: the files are removed only once
    // the database object is gone.
    QTemporaryDir tmp(argc > 1 ? QString::fromLocal8Bit(argv[1]) + QStringLiteral("/bench-XXXXXX") : QString());
    const QString path = tmp.filePath(QStringLiteral("kvr.db"));
    std::printf("database file: %s\n", qPrintable(path));
    AppDatabase db(path);

    QElapsedTimer fillTimer;
    fillTimer.start();
    fill(db);
    std::printf("filled %d rows in each of local_msg_data_tb and message_entity_tb in %.1f s\n", kRows,
                fillTimer.elapsed() / 1000.0);

    runAll(db, "with the indexes the schema adds");
    // The second pass works on the same file, including the rows the first one added, and has only
    // these two indexes fewer. The names must match the schema's, as a DROP INDEX without IF
    // EXISTS fails on an unknown one.
    await(db.run<void>([](SqlConnection &c) {
        c.execute(QStringLiteral("DROP INDEX local_msg_data_tb_conversation"));
        c.execute(QStringLiteral("DROP INDEX message_entity_tb_msg_id"));
    }));
    runAll(db, "without them (for comparison)");
    return 0;
}
