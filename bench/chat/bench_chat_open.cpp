// Opening a long local-network conversation in the real root view: 100,000
// stored messages with one peer (texts both ways, files sent and received)
// are written into message_entity_tb of a fresh database, the timeline is
// loaded (initHistory, reported on its own), and then
//   - open: from selecting the device (the desktop selection) until a frame
//     has been swapped that shows the newest message's delegate;
//   - older page: from LocalChatModel::loadMore() until a frame has been
//     swapped whose list holds the ten more rows;
// repeated several times, the device selected anew each time after another
// device's conversation or the file helper was shown.
//
// Run it offscreen inside a private network namespace (it starts no server,
// but the root view is the application's own):
//   QT_QPA_PLATFORM=offscreen unshare --net sh -c 'ip link set lo up && exec bench_chat_open'
// Options: --messages N (default 100000), --rounds N (default 10),
// --text-chars N (every text padded to N characters; the memory the load
// takes is printed, whatever the texts' sizes).

#include "app/startup/kvr_application.h"
#include "bench/support/bench_options.h"
#include "bench/support/bench_output.h"
#include "bench/support/frame_probe.h"
#include "bench/support/proc_status.h"
#include "core/state/container.h"
#include "core/util/app_paths.h"
#include "database/database_holder.h"
#include "database/sql/table_access.h"
#include "database/tables/message_entity_tb.h"
#include "home/chat/local_chat_model.h"
#include "home/desktop/pc_ui_state_notifier.h"
#include "nearby/chat/unify_message_provider.h"
#include "nearby/device_full_info.h"
#include "support/await_future.h"
#include "support/qml_app.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace kvr;
using namespace kvr::bench;

namespace {

constexpr double kOpenTargetMs = 150;
constexpr double kPageTargetMs = 20;

Device peer(const QString &alias, const QString &did)
{
    Device d;
    d.did = did;
    d.ip = QStringLiteral("127.0.0.1");
    d.port = 53317;
    d.version = QStringLiteral("2.0");
    d.fingerprint = QStringLiteral("FP-") + did;
    d.alias = alias;
    d.deviceModel = QStringLiteral("Linux");
    return d;
}

// `count` items with the peer, oldest first, a minute or so apart (some
// bursts, some gaps of hours, so the page has groups and date headers):
// texts both ways (60 %), files sent (20 %) and received (20 %) of mixed kinds.
void fill(const QString &ownDid, const Device &with, int count, int textChars)
{
    // The gap before item i; the newest item is a minute old.
    auto gapBefore = [](int i) -> qint64 { return i % 97 == 0 ? 4 * 3600 : (i % 7 == 0 ? 65 : 9); };
    qint64 span = 0;
    for (int i = 0; i < count; ++i)
        span += gapBefore(i);
    const QDateTime start = QDateTime::currentDateTime().addSecs(-span - 60);
    static const char *const kinds[] = {"pdf", "other", "image", "text", "video", "apk"};
    test::await(DatabaseHolder::get().run<void>([=](SqlConnection &c) {
        c.transaction([&] {
            qint64 offsetSecs = 0;
            for (int i = 0; i < count; ++i) {
                offsetSecs += gapBefore(i);
                MessageEntityTbCompanion row;
                row.id = QStringLiteral("bench-%1").arg(i, 8, 10, QLatin1Char('0'));
                row.timestamp = start.addSecs(offsetSecs);
                row.savedToGallery = false;
                row.base64Encoded = false;
                row.mediaId = QString();
                const int kind = i % 10;
                if (kind < 6) {
                    const bool outgoing = kind % 2 == 0;
                    row.msgEntityType = QStringLiteral("txt");
                    row.data = QStringLiteral("第 %1 条消息 message number %1%2")
                                   .arg(i)
                                   .arg(i % 5 == 0 ? QStringLiteral("，再多写一些字让这一条占两行的宽度，"
                                                                    "看一看长一点的文字在气泡里怎么折行")
                                                   : QString());
                    if (textChars > 0)
                        row.data = row.data->leftJustified(textChars, QLatin1Char('x'), true);
                    row.status = 1;
                    row.messageType = 1;
                    row.senderAlias = outgoing ? QStringLiteral("本机") : with.alias;
                    row.senderDeviceId = outgoing ? ownDid : *with.did;
                    row.receiverAlias = outgoing ? with.alias : QStringLiteral("本机");
                    row.receiverDeviceId = outgoing ? *with.did : ownDid;
                    row.fileName = QString();
                    row.fileType = QString();
                    row.path = QString();
                    row.fileSize = 0;
                } else {
                    const bool sent = kind < 8;
                    const char *type = kinds[(i / 10) % 6];
                    row.msgEntityType = sent ? QStringLiteral("fileSend") : QStringLiteral("fileReceive");
                    row.fileType = QLatin1String(type);
                    row.fileName = QStringLiteral("file-%1.%2").arg(i).arg(QLatin1String(type));
                    row.path = QStringLiteral("/nonexistent/bench/") + *row.fileName;
                    row.fileSize = 1000 + qint64(i) * 37;
                    row.data = QString();
                    row.status = 1;
                    row.messageType = 0;
                    row.senderAlias = sent ? QStringLiteral("本机") : with.alias;
                    row.senderDeviceId = sent ? ownDid : *with.did;
                    row.receiverAlias = sent ? with.alias : QStringLiteral("本机");
                    row.receiverDeviceId = sent ? *with.did : ownDid;
                }
                insertRow<MessageEntityTb>(c, row);
            }
        });
    }),
                600000);
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

class Bench {
public:
    Bench(test::QmlApp &app, const Device &longPeer, const Device &otherPeer, QString newestId, int messages)
        : m_app(app), m_long(longPeer), m_other(otherPeer), m_newestId(std::move(newestId)), m_messages(messages),
          m_frame(app.window())
    {
        m_loader = qobject_cast<QQuickItem *>(m_app.find(QStringLiteral("localChatLoader")));
    }

    QQuickItem *page() const { return m_loader ? m_loader->property("item").value<QQuickItem *>() : nullptr; }
    QQuickItem *list() const { return findItem(page(), QStringLiteral("localChatList")); }
    LocalChatModel *model() const
    {
        QQuickItem *l = list();
        return l ? qobject_cast<LocalChatModel *>(l->property("model").value<QObject *>()) : nullptr;
    }
    QString shownKey() const
    {
        LocalChatModel *m = model();
        return m ? m->peerKey() : QString();
    }

    // The newest message of the long conversation is drawn at the list's bottom.
    bool showsNewest() const
    {
        QQuickItem *l = list();
        if (!l || shownKey() != *m_long.did || l->property("count").toInt() < 1)
            return false;
        QQuickItem *first = nullptr;
        QMetaObject::invokeMethod(l, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0));
        return first && first->isVisible() && first->property("messageId").toString() == m_newestId &&
            first->height() > 0;
    }

    // Waits until the page has stopped paging by itself (no count change for 300 ms).
    void settle()
    {
        int last = -1;
        QElapsedTimer quiet;
        quiet.start();
        QElapsedTimer total;
        total.start();
        while (quiet.elapsed() < 300 && total.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const int now = model() ? model()->count() : -1;
            if (now != last) {
                last = now;
                quiet.restart();
            }
        }
    }

    // Selects the device and answers the milliseconds until the frame that
    // shows its newest message; -1 on time-out. `selectMs` gets the time of
    // the selection call itself.
    double open(double *selectMs)
    {
        m_frame.arm([this] { return showsNewest(); });
        const qint64 start = nowNs();
        m_app.container().read(pcUIStateProvider).setCurrentChatDevice(m_long);
        *selectMs = double(nowNs() - start) / 1e6;
        if (!runUntil([this] { return m_frame.seen(); }, 10000))
            return -1;
        m_frame.disarm();
        return double(m_frame.at() - start) / 1e6;
    }

    // One older page; answers the milliseconds until the frame whose list
    // holds the ten more rows, -1 on time-out or when there was none to load.
    double olderPage(double *callMs, int *from, int *to)
    {
        LocalChatModel *m = model();
        QQuickItem *l = list();
        if (!m || !l || !m->hasMore())
            return -1;
        *from = m->count();
        const int expected = *from + LocalChatModel::kPageSize;
        m_frame.arm([l, expected] { return l->property("count").toInt() >= expected; });
        const qint64 start = nowNs();
        m->loadMore();
        *callMs = double(nowNs() - start) / 1e6;
        const bool framed = runUntil([this] { return m_frame.seen(); }, 5000);
        m_frame.disarm();
        *to = l->property("count").toInt();
        return framed ? double(m_frame.at() - start) / 1e6 : -1;
    }

    void showOther(bool fileHelper)
    {
        auto &ui = m_app.container().read(pcUIStateProvider);
        if (fileHelper) {
            ui.selectFileHelper();
            runUntil([this] { return page() == nullptr; }, 5000);
        } else {
            ui.setCurrentChatDevice(m_other);
            runUntil([this] { return shownKey() == *m_other.did; }, 5000);
        }
        QTest::qWait(200);
    }

    int run(int rounds)
    {
        QList<double> openAfterDevice, openAfterHelper, pages, selectCalls, loadMoreCalls;
        double firstOpen = -1;
        bool failed = false;
        for (int round = 0; round <= rounds && !failed; ++round) {
            // Round 0 is the first open ever (the page's components are compiled).
            const bool fromHelper = round % 2 == 1;
            showOther(fromHelper);
            double selectMs = 0;
            const double ms = open(&selectMs);
            if (ms < 0) {
                say(QStringLiteral("FAILED round %1: no frame showed the newest message").arg(round));
                failed = true;
                break;
            }
            settle();
            QStringList pageTexts;
            for (int p = 0; p < 3; ++p) {
                double callMs = 0;
                int from = 0, to = 0;
                const double pageMs = olderPage(&callMs, &from, &to);
                if (pageMs < 0) {
                    say(QStringLiteral("FAILED round %1: no frame showed the older page (%2 -> %3 rows)")
                            .arg(round)
                            .arg(from)
                            .arg(to));
                    failed = true;
                    break;
                }
                settle();
                pageTexts << QStringLiteral("%1->%2 rows %3 ms (loadMore %4 ms)")
                                 .arg(from)
                                 .arg(to)
                                 .arg(pageMs, 0, 'f', 1)
                                 .arg(callMs, 0, 'f', 2);
                if (round > 0) {
                    pages << pageMs;
                    loadMoreCalls << callMs;
                }
            }
            say(QStringLiteral("  round %1 (%2): open %3 ms (selection call %4 ms); older pages: %5")
                    .arg(round)
                    .arg(round == 0       ? QStringLiteral("first open")
                             : fromHelper ? QStringLiteral("after the file helper")
                                          : QStringLiteral("after another device"))
                    .arg(ms, 0, 'f', 1)
                    .arg(selectMs, 0, 'f', 2)
                    .arg(pageTexts.join(QStringLiteral("; "))));
            if (round == 0) {
                firstOpen = ms;
                continue;
            }
            (fromHelper ? openAfterHelper : openAfterDevice) << ms;
            selectCalls << selectMs;
        }
        if (failed)
            return 1;

        const Stats open = stats(openAfterDevice + openAfterHelper);
        const Stats afterDevice = stats(openAfterDevice);
        const Stats afterHelper = stats(openAfterHelper);
        const Stats page = stats(pages);
        const Stats select = stats(selectCalls);
        const Stats call = stats(loadMoreCalls);
        say(QString());
        say(QStringLiteral("Summary (%1 messages in the conversation, %2 rounds)").arg(m_messages).arg(rounds));
        say(QStringLiteral("  info    first open of the page ever (components compiled): %1 ms")
                .arg(firstOpen, 0, 'f', 1));
        say(QStringLiteral("  info    open after another device: median %1 ms, max %2 ms; after the file helper "
                           "(page made anew): median %3 ms, max %4 ms")
                .arg(afterDevice.median, 0, 'f', 1)
                .arg(afterDevice.max, 0, 'f', 1)
                .arg(afterHelper.median, 0, 'f', 1)
                .arg(afterHelper.max, 0, 'f', 1));
        say(QStringLiteral("  info    of which the selection call itself: median %1 ms, max %2 ms; loadMore() call: "
                           "median %3 ms, max %4 ms")
                .arg(select.median, 0, 'f', 2)
                .arg(select.max, 0, 'f', 2)
                .arg(call.median, 0, 'f', 2)
                .arg(call.max, 0, 'f', 2));
        const bool openOk = sayJudged(QStringLiteral("open to the newest message's frame"), open, kOpenTargetMs);
        const bool pageOk = sayJudged(QStringLiteral("older page to its frame"), page, kPageTargetMs);
        return openOk && pageOk ? 0 : 2;
    }

private:
    test::QmlApp &m_app;
    Device m_long;
    Device m_other;
    QString m_newestId;
    int m_messages;
    FrameProbe m_frame;
    QQuickItem *m_loader = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    offscreenUnlessSet();
    KvrApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions(
        {numberOption(QStringLiteral("messages"), QStringLiteral("stored messages"), 100000),
         numberOption(QStringLiteral("rounds"), QStringLiteral("timed opens"), 10),
         numberOption(QStringLiteral("text-chars"), QStringLiteral("length of every text (0: short texts)"), 0)});
    parser.process(app);
    const int messages = number(parser, QStringLiteral("messages"));
    const int textChars = number(parser, QStringLiteral("text-chars"));
    const int rounds = number(parser, QStringLiteral("rounds"), 2);

    test::QmlApp qml;
    if (!qml.window() || !qml.waitForItem(QStringLiteral("pcConnectionsTab"), 20000)) {
        say(QStringLiteral("FAILED the root view did not show the connections page"));
        return 1;
    }
    auto &timelines = qml.container().read(unifyMessageProvider);
    // The root view loads the (still empty) history after its first frame.
    if (!qml.waitUntil([&] { return timelines.state().version > 0; }, 20000)) {
        say(QStringLiteral("FAILED the history of the empty database was never loaded"));
        return 1;
    }
    const QString ownDid = qml.container().read(deviceFullInfoProvider).state().did.value_or(QString());
    const Device longPeer = peer(QStringLiteral("长对话"), QStringLiteral("did-bench-long"));
    const Device otherPeer = peer(QStringLiteral("另一台"), QStringLiteral("did-bench-other"));

    QElapsedTimer timer;
    timer.start();
    fill(ownDid, longPeer, messages, textChars);
    say(QStringLiteral("Stored %1 messages with one peer in %2 s; the database file: %3 MB")
            .arg(messages)
            .arg(timer.elapsed() / 1000.0, 0, 'f', 1)
            .arg(QFileInfo(AppPaths::appSupportDir() + QStringLiteral("/kvr.db")).size() / 1e6, 0, 'f', 1));

    // The memory the load takes: resident before and after, and the peak
    // meanwhile (VmHWM, reset just before).
    const qint64 self = QCoreApplication::applicationPid();
    resetPeak(self);
    const qint64 rssBefore = statusKb(self, "VmRSS");
    timer.restart();
    test::await(timelines.initHistory(), 1800000);
    const qint64 initMs = timer.elapsed();
    const QList<UnifyMessage> &all = timelines.timeline(*longPeer.did);
    say(QStringLiteral("initHistory(): %1 ms for %2 items (not part of the targets)").arg(initMs).arg(all.size()));
    say(QStringLiteral("  info    memory of the load: VmRSS %1 MB before, %2 MB after, peak %3 MB")
            .arg(rssBefore / 1024.0, 0, 'f', 1)
            .arg(statusKb(self, "VmRSS") / 1024.0, 0, 'f', 1)
            .arg(statusKb(self, "VmHWM") / 1024.0, 0, 'f', 1));
    // Only the newest items of a conversation stay in memory; the page reads older ones back.
    const int kept = std::min(messages, UnifyMessageProvider::kKept);
    if (all.size() != kept) {
        say(QStringLiteral("FAILED the timeline holds %1 items, not the newest %2 of the %3 stored")
                .arg(all.size())
                .arg(kept)
                .arg(messages));
        return 1;
    }
    const QString newestId = all.first().getId();
    if (newestId != QStringLiteral("bench-%1").arg(messages - 1, 8, 10, QLatin1Char('0'))) {
        say(QStringLiteral("FAILED the newest item is %1, not the last one stored").arg(newestId));
        return 1;
    }
    say(QStringLiteral("Newest item: %1; window %2x%3")
            .arg(newestId)
            .arg(qml.window()->width())
            .arg(qml.window()->height()));

    Bench bench(qml, longPeer, otherPeer, newestId, messages);
    const int result = bench.run(rounds);
    std::fflush(stdout);
    _exit(result); // as the application ends: nothing is torn down
}
