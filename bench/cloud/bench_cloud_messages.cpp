// A cloud conversation of many messages: how long one page of ten takes
// from the database when the conversation holds 100,000 messages, and how
// long a sync of 1,000 new messages from the fake cloud takes (one refresh,
// then older pages of ten until all are held). Run it inside
// `unshare -n sh -c 'ip link set lo up; ./bench_cloud_messages [messages] [synced]'`.

#include "support/cloud_fixture.h"

#include "cloud/im/im_msg_provider.h"
#include "cloud/transfer/im_file_msg_provider.h"
#include "database/database_holder.h"
#include "database/sql/table_access.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using namespace kvr;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int stored = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    const int synced = argc > 2 ? QByteArray(argv[2]).toInt() : 1000;
    Logger::setRootLevel(LogLevel::Warning);

    test::CloudFixture f;
    f.cloud->setKeepAlive(true); // as a real server does
    if (!f.signIn()) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    auto &store = f.c().read(imMsgProvider);
    const qint64 userId = f.userId;
    const QString big = QStringLiteral("bench-big-conversation");
    const qint64 start = 1700000000000;

    // The stored conversation, written in one transaction.
    QElapsedTimer fill;
    fill.start();
    test::await(DatabaseHolder::get().run<void>([stored, userId, big, start](SqlConnection &db) {
        db.execute(QStringLiteral("BEGIN"));
        for (int i = 0; i < stored; ++i) {
            auto row = LocalMsgDataTbCompanion::insert(
                QStringLiteral("bench-stored-%1").arg(i), 0, QStringLiteral("消息 %1").arg(i),
                QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 1000), userId, 1);
            row.chatSearchKey = big;
            insertRow<LocalMsgDataTb>(db, row);
        }
        db.execute(QStringLiteral("COMMIT"));
    }),
                600000);
    std::printf("stored %d messages in %.1f s\n", stored, fill.elapsed() / 1000.0);

    // Pages: the newest, then ten older ones, many times over.
    QList<double> pages;
    for (int round = 0; round < 50; ++round) {
        for (int page = 0; page < 10; ++page) {
            QElapsedTimer t;
            t.start();
            const int n = test::await(store.loadLocalMsgList(big, page == 0, userId));
            pages << t.nsecsElapsed() / 1e6;
            if (n != 10) {
                std::fprintf(stderr, "page of %d rows\n", n);
                return 1;
            }
        }
    }
    std::sort(pages.begin(), pages.end());
    std::printf("page of 10 from %d: median %.3f ms, 90th %.3f ms (limit 2 ms)\n", stored, pages.at(pages.size() / 2),
                pages.at(pages.size() * 9 / 10));

    // The sync: the cloud lists ten a page.
    const QString fresh = QStringLiteral("bench-sync-conversation");
    for (int i = 0; i < synced; ++i)
        f.cloud->content().addMessage(userId, QStringLiteral("bench-synced-%1").arg(i), fresh,
                                      QStringLiteral("新消息 %1").arg(i), start + qint64(i) * 1000);
    QElapsedTimer sync;
    sync.start();
    int calls = 1;
    qint64 slowest = 0;
    QElapsedTimer call;
    call.start();
    test::await(store.refreshCloudMsgList(fresh));
    while (store.getMsgList(fresh).size() < synced && calls < synced) {
        slowest = std::max(slowest, call.restart());
        test::await(store.loadMoreCloudMsgList(fresh));
        ++calls;
    }
    slowest = std::max(slowest, call.elapsed());
    const double seconds = sync.elapsed() / 1000.0;
    std::printf("sync of %lld messages: %.3f s in %d calls, slowest call %lld ms (limit 1 s)\n",
                qint64(store.getMsgList(fresh).size()), seconds, calls, slowest);
    return store.getMsgList(fresh).size() == synced ? 0 : 1;
}
