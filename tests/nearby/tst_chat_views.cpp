// What the screens read of the local-network conversations: the model of one
// conversation (paging, row changes, date headers) and the order and
// last-message line of the external devices in the connections list, and the
// outbox strip's model.
#include "core/identity/device_info.h"
#include "core/settings/persistence_service.h"
#include "home/chat/local_chat_model.h"
#include "home/connections/connections_list_notifier.h"
#include "home/common/map_row_model.h"
#include "database/daos/message_entity_dao.h"
#include "database/database_holder.h"
#include "nearby/chat/direct_message_notifier.h"
#include "nearby/chat/unify_message_provider.h"
#include "nearby/transfer/send_history_notifier.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "support/await_future.h"
#include "support/test_env.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace kvr;
using test::await;

namespace {

// The did that init() installs as this device's own. text() puts it in the sender fields, so its
// entries count as own messages until a test swaps sender and receiver.
const QString kOwn = QStringLiteral("did-own");

// Counts from 10:00 on 1 May 2025 and adds seconds, so the minute may be negative or above 59:
// at(-2) is 09:58 and at(100) is 11:40.
QDateTime at(int minute) { return QDateTime(QDate(2025, 5, 1), QTime(10, 0)).addSecs(60 * minute); }

// Builds an own outgoing text. The peer string serves as both receiver alias and receiver id,
// which lets the connections test address a device without a did by its alias. The default status
// 1 is the one expected for a sent message, 0 for one still sending and -1 for a failed one.
DirectMessageEntry text(const QString &id, const QString &peer, const QDateTime &time, int status = 1)
{
    DirectMessageEntry e;
    e.id = id;
    e.messageType = 1;
    e.data = QStringLiteral("text of ") + id;
    e.senderAlias = QStringLiteral("Own");
    e.senderDeviceId = kOwn;
    e.receiverAlias = peer;
    e.receiverDeviceId = peer;
    e.status = status;
    e.timestamp = time;
    return e;
}

// Passing std::nullopt as did gives a device that its conversation can be matched to only by other
// means, such as the alias; the connections test uses this for "C".
Device nearbyPeer(const QString &alias, const QString &fingerprint, std::optional<QString> did)
{
    Device d;
    d.did = did;
    d.ip = QStringLiteral("127.0.0.1");
    d.version = QStringLiteral("2.0");
    d.port = 9;
    d.fingerprint = fingerprint;
    d.alias = alias;
    return d;
}

} // namespace

// Each test runs on a fresh container built by init(). Tests write through the providers, mostly
// by putting entries into the timelines, and then read back what the models and the connections
// list show. The database belongs to the home shared by the whole run, so stored entries outlast
// the container that wrote them.
class TestChatViews : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> m_home;
    // Members are destroyed in reverse order, so the declarations go from what is depended on to
    // what depends on it: home, container, model, tester. cleanup() keeps the same order.
    std::unique_ptr<Container> m_container;
    std::unique_ptr<LocalChatModel> m_model;
    // Follows the model's signals and checks them against its contents; in QtTest mode a broken
    // model contract fails the running test.
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    // Valid between init() and cleanup() only, since it dereferences the container without a
    // check.
    Container &c() { return *m_container; }
    // Reads the provider anew at each call, so the long-conversation test gets the new instance
    // after it has replaced the container halfway.
    UnifyMessageProvider &timelines() { return c().read(unifyMessageProvider); }

    // A conversation with "did-p" of `count` texts a minute apart, newest first
    // "t<count-1>" .. "t0", and the model over it.
    LocalChatModel &modelOver(int count)
    {
        // The messages go in before the model exists, so a test that uses this starts from a
        // conversation that is already there, and the spies it adds later see just its own
        // changes.
        for (int i = 0; i < count; ++i)
            timelines().putDirectMessage(text(QStringLiteral("t%1").arg(i), "did-p", at(i)), true);
        m_model = std::make_unique<LocalChatModel>(c());
        // Attached before the peer is set, so that the first filling of the model is checked as
        // well.
        m_tester = std::make_unique<QAbstractItemModelTester>(m_model.get(),
                                                              QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_model->setPeerKey(QStringLiteral("did-p"));
        return *m_model;
    }
    // Reads through index() and data() as a view would, from the top row down, so the result is
    // comparable with timelineIds().
    QStringList shownIds()
    {
        QStringList ids;
        for (int r = 0; r < m_model->rowCount(); ++r)
            ids << m_model->index(r).data(LocalChatModel::IdRole).toString();
        return ids;
    }
    // The newest `count` items of "did-p" as the provider holds them. mid() stops at the end of a
    // shorter list, so a larger count is harmless.
    QStringList timelineIds(int count)
    {
        QStringList ids;
        for (const UnifyMessage &m : timelines().timeline("did-p").mid(0, count))
            ids << m.getId();
        return ids;
    }
    QStringList rowTitles()
    {
        QStringList titles;
        for (const DeviceRowView &row : c().read(connectionsListProvider).state().outsideDevices)
            titles << row.title;
        return titles;
    }
    // The fallback text makes a device that is not in the list show up as such in a failed
    // comparison, instead of looking like an empty subtitle.
    QString subtitleOf(const QString &title)
    {
        for (const DeviceRowView &row : c().read(connectionsListProvider).state().outsideDevices)
            if (row.title == title)
                return row.subtitle;
        return QStringLiteral("(not listed)");
    }

private slots:
    // One home for the whole run: the process's database lives in it.
    void initTestCase() { m_home = std::make_unique<test::IsolatedHome>(); }
    // The persistence service is reset before it is initialized for the new container, and the raw
    // device info is overridden so that the own did is kOwn rather than something read from the
    // machine.
    void init()
    {
        PersistenceService::resetForTests();
        const DeviceInfoResult raw{kOwn, DeviceType::desktop, QStringLiteral("Linux"), QStringLiteral("box")};
        m_container = std::make_unique<Container>(
            std::vector<Container::Override>{overrideWith(persistenceProvider, PersistenceService::initialize()),
                                             overrideWith(deviceRawInfoProvider, raw)});
    }
    // The tester watches the model and the model was built on the container, so they go in that
    // order. The long-conversation test also calls this itself, followed by init(), to imitate a
    // restart.
    void cleanup()
    {
        m_tester.reset();
        m_model.reset();
        m_container.reset();
        PersistenceService::resetForTests();
    }

    // ---- one conversation's model ----

    void pagesOfTen_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<QList<int>>("counts"); // at first, then after each loadMore
        // 10 rows at first, 20 after one loadMore(), then 25 because the third page has five items
        // left; the last call finds nothing more and must leave the count alone.
        QTest::newRow("25") << 25 << QList<int>{10, 20, 25, 25};
        QTest::newRow("3") << 3 << QList<int>{3, 3};
        QTest::newRow("none") << 0 << QList<int>{0, 0};
    }
    void pagesOfTen()
    {
        QFETCH(int, items);
        QFETCH(QList<int>, counts);
        LocalChatModel &model = modelOver(items);
        // Created after the first page is in place, so it records what loadMore() does: growing
        // the window must not take rows away.
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        for (int i = 0; i < counts.size(); ++i) {
            // The round with i = 0 checks what setPeerKey() alone has loaded.
            if (i > 0)
                model.loadMore();
            QCOMPARE(model.rowCount(), counts[i]);
            QCOMPARE(model.total(), items);
            // With 25 items this is true at 10 and 20 rows and false at 25.
            QCOMPARE(model.hasMore(), counts[i] < items);
            QCOMPARE(shownIds(), timelineIds(counts[i]));
        }
        QCOMPARE(removed.size(), 0);
        // An empty conversation has no row 0 to ask for an id.
        if (items > 0)
            QCOMPARE(model.index(0).data(LocalChatModel::IdRole).toString(), QStringLiteral("t%1").arg(items - 1));
    }

    // What each row tells the screen of its sending, in the stored numbers
    // and as the flags the screen draws from (only own items offer a retry).
    void eachRowTellsHowItsSendingStands()
    {
        // Puts a file of the send history straight into the timeline of "did-p". An outcome of
        // std::nullopt stands for an entry that has none recorded.
        const auto sent = [this](const QString &id, const QString &name, FileType type,
                                 std::optional<SendOutcome> outcome) {
            SendHistoryEntry e{
                id,    name,   type, QStringLiteral("/out/") + id, 3, QStringLiteral("P"), QStringLiteral("did-p"),
                at(1), outcome};
            timelines().putSendEntry(e);
        };
        timelines().putDirectMessage(text("sending", "did-p", at(0), 0), true);
        timelines().putDirectMessage(text("sent", "did-p", at(0), 1), true);
        timelines().putDirectMessage(text("failed", "did-p", at(0), -1), true);
        DirectMessageEntry theirs = text("theirs-failed", "did-p", at(0), -1);
        // Swapping the ids turns the failed message into one from the peer, which must show status
        // -1 without offering a retry.
        std::swap(theirs.senderDeviceId, theirs.receiverDeviceId);
        timelines().putDirectMessage(theirs, true);
        sent(QStringLiteral("file-sent"), QStringLiteral("a.png"), FileType::image, SendOutcome::sent);
        // Without an outcome the row is expected to read as sent, status 1, just like "file-sent".
        sent(QStringLiteral("file-old"), QStringLiteral("b.mp4"), FileType::video, std::nullopt);
        sent(QStringLiteral("file-failed"), QStringLiteral("c.txt"), FileType::text, SendOutcome::failed);
        sent(QStringLiteral("file-cancelled"), QStringLiteral("d.pdf"), FileType::pdf, SendOutcome::cancelled);
        timelines().putReceiveEntry(ReceiveHistoryEntry{QStringLiteral("file-in"), QStringLiteral("in.txt"),
                                                        FileType::text, std::nullopt, std::nullopt, false, 3,
                                                        QStringLiteral("P"), QStringLiteral("did-p"), at(2)});
        LocalChatModel model(c());
        model.setPeerKey(QStringLiteral("did-p"));
        // Four texts, four sent files and one received file make nine rows, which fit in the first
        // page of ten, so no loadMore() is needed. The macro keeps the event loop running while it
        // waits for them.
        QTRY_COMPARE(model.rowCount(), 9);

        // The flags are one character per role in a fixed order, 'r', 's', 't' or '-' where the
        // role is false, so a mismatch shows at once which flag differs.
        struct Expected {
            const char *id;
            MessageKind::Value kind;
            int status;
            const char *flags; // canRetry, isSending, opensAsText
            const char *statusText;
        };
        // The telling pairs are "failed" and "theirs-failed", where the same status gives a retry
        // for the own message only, and "file-failed" and "file-cancelled", where cancelling gives
        // status -2 and a text but no retry.
        const Expected table[] = {
            {"sending", MessageKind::Text, 0, "-s-", ""},
            {"sent", MessageKind::Text, 1, "---", ""},
            {"failed", MessageKind::Text, -1, "r--", ""},
            {"theirs-failed", MessageKind::Text, -1, "---", ""},
            {"file-sent", MessageKind::Image, 1, "---", ""},
            {"file-old", MessageKind::Video, 1, "---", ""},
            {"file-failed", MessageKind::File, -1, "r-t", ""},
            {"file-cancelled", MessageKind::File, -2, "---", "已取消"},
            {"file-in", MessageKind::File, 1, "--t", ""},
        };
        for (const Expected &e : table) {
            // Rows are looked up by id because several entries share a timestamp and their order
            // is not the subject here. If the id is not found, the loop stops at rowCount() and
            // the check below names it.
            int row = 0;
            while (row < model.rowCount() && model.index(row).data(LocalChatModel::IdRole).toString() != e.id)
                ++row;
            QVERIFY2(row < model.rowCount(), e.id);
            const QModelIndex i = model.index(row);
            QString flags;
            flags += i.data(LocalChatModel::CanRetryRole).toBool() ? 'r' : '-';
            flags += i.data(LocalChatModel::IsSendingRole).toBool() ? 's' : '-';
            flags += i.data(LocalChatModel::OpensAsTextRole).toBool() ? 't' : '-';
            QCOMPARE(i.data(LocalChatModel::KindRole).toInt(), int(e.kind));
            QCOMPARE(i.data(LocalChatModel::StatusRole).toInt(), e.status);
            QCOMPARE(flags, QString::fromLatin1(e.flags));
            QCOMPARE(i.data(LocalChatModel::StatusTextRole).toString(), QString::fromUtf8(e.statusText));
        }
    }

    // A new message is one row inserted at the top; the window of shown
    // items keeps its size, so the oldest shown one leaves at the bottom.
    void aNewMessageIsOneInsertedRow_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("removedRow"); // -1: none
        QTest::newRow("short conversation") << 3 << -1;
        // The page shows rows 0 to 9. The row that leaves is reported as 9, so it is removed
        // before the new one is inserted; the other way round it would be row 10.
        QTest::newRow("full page") << 25 << 9;
    }
    void aNewMessageIsOneInsertedRow()
    {
        QFETCH(int, items);
        QFETCH(int, removedRow);
        LocalChatModel &model = modelOver(items);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        const int before = model.rowCount();
        // Minute 100 is later than the newest prepared message, at most minute 24, so the new one
        // belongs at the top.
        timelines().putDirectMessage(text("new", "did-p", at(100)), true);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 0);
        QCOMPARE(inserted.first().at(2).toInt(), 0);
        QCOMPARE(removed.size(), removedRow < 0 ? 0 : 1);
        if (removedRow >= 0) {
            QCOMPARE(removed.first().at(1).toInt(), removedRow);
            QCOMPARE(removed.first().at(2).toInt(), removedRow);
        }
        // Three rows become four, while a full page of ten stays at ten.
        QCOMPARE(model.rowCount(), std::min(before + 1, int(LocalChatModel::kPageSize)));
        QCOMPARE(shownIds(), timelineIds(model.rowCount()));
        // The total includes items outside the window, so it grows even when the row count does
        // not.
        QCOMPARE(model.total(), items + 1);

        // Another conversation's message changes nothing here.
        timelines().putDirectMessage(text("elsewhere", "did-q", at(101)), true);
        QCOMPARE(inserted.size(), 1);
    }

    // A status change of row 3 moves it to the top: one removal, one insertion.
    void aStatusChangeMovesARowToTheTop()
    {
        // After one loadMore() 20 of the 25 messages are shown, t24 to t5, and row 3 is t21.
        LocalChatModel &model = modelOver(25);
        model.loadMore();
        const QString id = model.index(3).data(LocalChatModel::IdRole).toString();
        QCOMPARE(model.index(3).data(LocalChatModel::StatusRole).toInt(), 1);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        // The copy keeps its id and timestamp and changes the status alone. The put therefore
        // replaces t21 instead of adding an item, and it lands at the top although its time is
        // older than that of t24.
        DirectMessageEntry changed = *model.message(id)->directMessage;
        changed.status = -1;
        timelines().putDirectMessage(changed, true);
        QCOMPARE(reset.size(), 0);
        // The change has to arrive as a removal and an insertion, not as rowsMoved.
        QCOMPARE(moved.size(), 0);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 3);
        QCOMPARE(removed.first().at(2).toInt(), 3);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 0);
        QCOMPARE(inserted.first().at(2).toInt(), 0);
        // One row out and one in leave the window at 20, so no row is trimmed at the bottom.
        QCOMPARE(model.rowCount(), 20);
        QCOMPARE(model.index(0).data(LocalChatModel::IdRole).toString(), id);
        QCOMPARE(model.index(0).data(LocalChatModel::StatusRole).toInt(), -1);
        QCOMPARE(shownIds(), timelineIds(20));
    }

    // Clearing empties the rows, the total and hasMore() together. The model stays on its peer
    // afterwards, so the next message appears without another setPeerKey().
    void clearingTheConversationEmptiesTheModel()
    {
        LocalChatModel &model = modelOver(15);
        model.loadMore();
        QCOMPARE(model.rowCount(), 15);
        await(timelines().removeByChatDevice(nearbyPeer("P", "FP-P", QStringLiteral("did-p")), false));
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.total(), 0);
        QVERIFY(!model.hasMore());
        timelines().putDirectMessage(text("after", "did-p", at(50)), true);
        QCOMPARE(shownIds(), QStringList{"after"});
    }

    // A header goes above a message more than 15 minutes after the one
    // before it (and above the oldest); the last shown row looks at the next
    // older item even when that is not shown yet.
    void dateHeaders()
    {
        // Twelve messages, d0 to d11, so the first page of ten ends at d2 and leaves d1 and d0
        // unloaded. The gaps of 15, 16 and 21 minutes lie on both sides of the limit; the others
        // are one minute.
        const QList<int> minutes{0, 15, 31, 32, 33, 34, 35, 36, 37, 38, 39, 60}; // oldest first
        for (int i = 0; i < minutes.size(); ++i)
            timelines().putDirectMessage(text(QStringLiteral("d%1").arg(i), "did-p", at(minutes[i])), true);
        m_model = std::make_unique<LocalChatModel>(c());
        // This tester is local and goes away when the test function returns, before cleanup()
        // deletes the model it watches.
        QAbstractItemModelTester tester(m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_model->setPeerKey(QStringLiteral("did-p"));
        // Tells whether the row has a header, whatever its text. An id that is not shown ends the
        // test program, so it cannot pass for a row without a header.
        const auto header = [&](const QString &id) {
            for (int r = 0; r < m_model->rowCount(); ++r)
                if (m_model->index(r).data(LocalChatModel::IdRole).toString() == id)
                    return !m_model->index(r).data(LocalChatModel::DateHeaderRole).toString().isEmpty();
            qFatal("row not shown");
        };
        const auto grouped = [&](const QString &id) {
            for (int r = 0; r < m_model->rowCount(); ++r)
                if (m_model->index(r).data(LocalChatModel::IdRole).toString() == id)
                    return m_model->index(r).data(LocalChatModel::GroupedRole).toBool();
            qFatal("row not shown");
        };
        // Shown: d11 .. d2. d2 (31) follows d1 (15) by 16 minutes.
        QVERIFY(header("d11")); // 21 minutes
        QVERIFY(!header("d10"));
        QVERIFY(header("d2"));
        // d3 is a minute away from both d2 and d4, so a gap of a full minute is already too long
        // for grouping.
        QVERIFY(grouped("d3") == false); // exactly a minute
        m_model->loadMore();
        QVERIFY(!header("d1")); // exactly 15 minutes
        QVERIFY(header("d0"));  // the oldest
        QVERIFY(!grouped("d0"));
        // The form of the text depends on today's date, so the expected value is computed with the
        // current time; dateHeaderTexts() checks the exact wording against a fixed one.
        QCOMPARE(m_model->index(0).data(LocalChatModel::DateHeaderRole).toString(),
                 LocalChatModel::dateHeaderText(at(60), QDateTime::currentDateTime()));
    }

    void dateHeaderTexts_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("shown");
        // The three rows are judged against noon on 1 May 2025. Hours and minutes are padded to
        // two digits, month and day are not.
        QTest::newRow("today") << QDateTime(QDate(2025, 5, 1), QTime(8, 5)) << "08:05";
        QTest::newRow("this year") << QDateTime(QDate(2025, 1, 9), QTime(18, 30)) << "1月9日 18:30";
        // The calendar year decides, not the distance: this date is only four months back but
        // still gets its year.
        QTest::newRow("an earlier year") << QDateTime(QDate(2024, 12, 31), QTime(23, 59)) << "2024年12月31日 23:59";
    }
    void dateHeaderTexts()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, shown);
        QCOMPARE(LocalChatModel::dateHeaderText(time, QDateTime(QDate(2025, 5, 1), QTime(12, 0))), shown);
    }

    // ---- the outbox strip ----

    // Outbox changes reach the strip row by row: one entry removed is one
    // row removed, duplicates of a name are told apart, a new entry is one
    // insert; never a reset.
    // A transfer of many files leaves only the newest items of the
    // conversation in memory; the older ones are read back from the history,
    // in the same order, as the page scrolls to them, in a later run too.
    // Clearing the conversation removes them from the history as well.
    void aLongConversationIsPagedFromTheHistory()
    {
        const QString key = QStringLiteral("did-long");
        // With the two texts this makes kKept * 2 + 17 items. Memory holds kKept of them, so the
        // remaining kKept + 17 have to come from the history.
        const int files = UnifyMessageProvider::kKept * 2 + 15;
        // Two texts, one each way, older than the files.
        DirectMessageEntry received = text("long-in", key, at(-2));
        std::swap(received.senderDeviceId, received.receiverDeviceId);
        std::swap(received.senderAlias, received.receiverAlias);
        // Entries of this test go through the notifiers and not straight into the timeline,
        // because the second round expects to find them again with a new container. The two texts
        // are awaited one after the other, which fixes their order.
        await(c().read(directMessageProvider).addEntry(received));
        await(c().read(directMessageProvider).addEntry(text("long-out", key, at(-1))));
        QStringList expected{"long-out", "long-in"}; // newest first
        QList<QFuture<std::optional<SendHistoryEntry>>> adds;
        // The adds are started without waiting in between and collected. Files 0 to 39 get minute
        // 0, 40 to 79 minute 1 and so on, so time alone cannot order them; the expected order is
        // that of adding, newest first.
        for (int i = 0; i < files; ++i) {
            const QString id = QStringLiteral("long-f%1").arg(i);
            // Forty files share each stored second.
            adds << c().read(sendHistoryProvider)
                        .addEntry(SendHistoryEntry{id, id + ".bin", FileType::other, std::nullopt, 10,
                                                   QStringLiteral("Long"), key, at(i / 40)});
            expected.prepend(id);
        }
        for (auto &add : adds)
            QVERIFY(await(add).has_value());
        // Memory is cut to kKept items while the total still counts the whole conversation.
        QCOMPARE(timelines().timeline(key).size(), UnifyMessageProvider::kKept);
        QCOMPARE(timelines().total(key), expected.size());

        // The same paging is checked twice, first in the container that added the entries, then in
        // a new one that knows them from the shared database alone.
        for (const bool laterRun : {false, true}) {
            if (laterRun) {
                cleanup();
                init();
                // Awaited because the timeline and the total are compared right after it.
                await(timelines().initHistory());
                QCOMPARE(timelines().timeline(key).size(), UnifyMessageProvider::kKept);
                QCOMPARE(timelines().total(key), expected.size());
            }
            m_model = std::make_unique<LocalChatModel>(c());
            m_tester = std::make_unique<QAbstractItemModelTester>(
                m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
            m_model->setPeerKey(key);
            while (m_model->hasMore()) {
                // Taken before loadMore(), since the older rows may arrive later from the history.
                // Waiting for growth also bounds the loop: if hasMore() stays true but no row
                // comes, the check times out and ends the test.
                const int shown = m_model->rowCount();
                m_model->loadMore();
                QTRY_VERIFY(m_model->rowCount() > shown);
            }
            QCOMPARE(shownIds(), expected);
            QCOMPARE(m_model->total(), expected.size());
            // The page moves on: what it had read leaves memory.
            m_model->setPeerKey(QStringLiteral("did-elsewhere"));
            QCOMPARE(timelines().timeline(key).size(), UnifyMessageProvider::kKept);
        }

        Device peer = nearbyPeer(QStringLiteral("Long"), QStringLiteral("fp-long"), key);
        await(timelines().removeByChatDevice(peer, false));
        QCOMPARE(timelines().total(key), 0);
        // Asks the database itself, because a total of 0 in memory would not prove that the stored
        // messages are gone.
        QVERIFY(await(MessageEntityDao(DatabaseHolder::get()).getConversationPage(kOwn, key, 0, 1000)).isEmpty());
    }

    void outboxChangesAreRowChanges()
    {
        // The second argument gives the key by which setRows() matches old rows with new ones.
        // Here it is the path, so two entries with the same path share a key and are told apart by
        // position.
        MapRowModel model({"name", "path"},
                          [](const QVariantMap &row) { return row.value(QStringLiteral("path")).toString(); });
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto entry = [](const QString &path) {
            return QVariantMap{{QStringLiteral("path"), path}, {QStringLiteral("name"), path.section('/', -1)}};
        };
        // Filled before the spies exist, so the counts below start from zero at three rows.
        model.setRows({entry("/a/x.txt"), entry("/a/y.txt"), entry("/a/z.txt")});
        QCOMPARE(model.rowCount(), 3);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy counted(&model, &MapRowModel::countChanged);

        // Leaving out y.txt must be seen as the removal of row 1, with x.txt and z.txt kept in
        // place.
        model.setRows({entry("/a/x.txt"), entry("/a/z.txt")});
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 1);
        QCOMPARE(inserted.size(), 0);

        // The second z.txt and w.png are neighbours, so they arrive as one insertion covering rows
        // 2 to 3; the first z.txt stays matched to its old row.
        model.setRows({entry("/a/x.txt"), entry("/a/z.txt"), entry("/a/z.txt"), entry("/b/w.png")});
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 2);
        QCOMPARE(inserted.first().at(2).toInt(), 3);
        QCOMPARE(reset.size(), 0);
        const int pathRole = model.roleNames().key("path");
        QCOMPARE(model.data(model.index(3), pathRole).toString(), QStringLiteral("/b/w.png"));
        // The "entry" role is not among the names given to the constructor; it returns the row's
        // whole map.
        QCOMPARE(model.data(model.index(3), model.roleNames().key("entry")).toMap(), entry("/b/w.png"));
        // One change from 3 to 2 rows and one from 2 to 4.
        QCOMPARE(counted.size(), 2);

        // A changed value of one entry changes that row only.
        QVariantMap renamed = entry("/b/w.png");
        renamed.insert(QStringLiteral("name"), QStringLiteral("w2.png"));
        model.setRows({entry("/a/x.txt"), entry("/a/z.txt"), entry("/a/z.txt"), renamed});
        // The path, and with it the key, is unchanged, so the new name is reported as dataChanged
        // on row 3 and the count signal stays silent.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 3);
        QCOMPARE(changed.first().at(1).toModelIndex().row(), 3);
        QCOMPARE(counted.size(), 2);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(removed.size(), 1);
    }

    // ---- the external devices of the connections list ----

    void externalDevicesOrderByTheirLastMessage()
    {
        auto &nearby = c().read(nearbyDevicesProvider);
        auto &list = c().read(connectionsListProvider);
        await(nearby.registerDevice(nearbyPeer("A", "FP-A", QStringLiteral("did-a"))));
        await(nearby.registerDevice(nearbyPeer("B", "FP-B", QStringLiteral("did-b"))));
        // Without a did the messages of C are found by its alias, which the last step and the
        // clearing below rely on.
        await(nearby.registerDevice(nearbyPeer("C", "FP-C", std::nullopt)));
        QCOMPARE(rowTitles(), (QStringList{"A", "B", "C"}));
        QCOMPARE(subtitleOf("A"), QStringLiteral("暂无消息"));

        struct Step {
            const char *name;
            QString peer;
            int minute;
            QStringList order;
        };
        // The steps build on one another. After the second, A and B both stand at minute 1 and A
        // comes first again; at the end the last messages are C at 3, B at 2 and A at 1.
        const Step steps[] = {
            {"a message first", "did-b", 1, {"B", "A", "C"}},
            {"an equal time keeps the map's order", "did-a", 1, {"A", "B", "C"}},
            {"a newer one first", "did-b", 2, {"B", "A", "C"}},
            {"a peer without did by its alias", "C", 3, {"C", "B", "A"}},
        };
        int n = 0;
        for (const Step &s : steps) {
            DirectMessageEntry m = text(QStringLiteral("m%1").arg(n++), s.peer, at(s.minute));
            timelines().putDirectMessage(m, true);
            // The message carries the step's name and the actual order, which a plain comparison
            // inside the loop would not tell.
            QVERIFY2(rowTitles() == s.order, qPrintable(QLatin1String(s.name) + ": " + rowTitles().join(',')));
        }
        // Ids are numbered by step, so B's latest text is m2 from the third step, not m0 from the
        // first.
        QCOMPARE(subtitleOf("B"), QStringLiteral("text of m2"));
        QCOMPARE(subtitleOf("C"), QStringLiteral("text of m3"));

        // Online before offline, whatever the messages say.
        nearby.clearFoundDevices();
        // Only A is found again, so it leads although its last message is the oldest. C and B stay
        // listed as offline and keep their order by message, minute 3 before minute 2.
        await(nearby.registerDevice(nearbyPeer("A", "FP-A", QStringLiteral("did-a"))));
        QCOMPARE(rowTitles(), (QStringList{"A", "C", "B"}));
        QCOMPARE(list.state().outsideDevices.first().stateText, QStringLiteral("在线"));

        // A cleared conversation reads "暂无消息" again.
        await(timelines().removeByChatDevice(nearbyPeer("C", "FP-C", std::nullopt), false));
        QCOMPARE(subtitleOf("C"), QStringLiteral("暂无消息"));
        // Having no message any more, C falls behind B, while A stays on top because it is online.
        QCOMPARE(rowTitles(), (QStringList{"A", "B", "C"}));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed, yet there is an event loop for
// the waiting checks.
QTEST_GUILESS_MAIN(TestChatViews)
#include "tst_chat_views.moc"
