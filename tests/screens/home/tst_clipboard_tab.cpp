// The clipboard page of the home page, driven offscreen: pages of 30 entries
// growing as the list's end comes into view, long entries cut at 500
// characters with "查看全部", copy, delete and clear.

#include "core/state/container.h"
#include "database/database_holder.h"
#include "database/sql/sql_connection.h"
#include "home/clipboard/clipboard_tab_model.h"
#include "nearby/clipboard/clipboard_history_notifier.h"
#include "support/await_future.h"
#include "support/qml_app.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

using namespace kvr;
using kvr::test::await;

// Each case swaps the stored history for a known set, lets the running app's list react to the
// notifier, and reads the rows back by object name. One app, built in initTestCase(), serves the
// whole class, so every case begins with seed() to drop what the case before it left. History
// calls return futures and are awaited, while the list follows in its own time, so its row count
// is polled.
class ClipboardTabTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::QmlApp> m_app;

    ClipboardHistoryNotifier &history() { return m_app->container().read(clipboardHistoryProvider); }
    QQuickItem *list() { return m_app->item(QStringLiteral("clipboardList")); }
    // Looks the list up anew on each call and counts a missing one as 0 rows, so polls can run
    // while the page has no list.
    int shown() { return list() ? list()->property("count").toInt() : 0; }
    QString textOf(const QString &name)
    {
        // An item that doesn't turn up gives an empty string, so the caller's comparison fails
        // instead of a null item being read.
        QQuickItem *item = m_app->waitForItem(name);
        return item ? item->property("text").toString() : QString();
    }

    // `count` stored entries "entry 1" (oldest) to "entry <count>" (newest),
    // then the tab loads them as it does when it starts. The history is
    // emptied first: the tab rebuilds its list only when the history's length
    // changes, so a new set of the previous length would leave the old rows.
    void seed(int count)
    {
        await(DatabaseHolder::get().run<void>(
            [](SqlConnection &db) { db.execute(QStringLiteral("DELETE FROM clipboard_content_tb")); }));
        // The DELETE went straight to the table, so the notifier keeps its old entries until this
        // reload.
        await(history().initHistory());
        // Confirms that the tab has dropped the old rows before new ones go in.
        QTRY_COMPARE(shown(), 0);
        await(DatabaseHolder::get().run<void>([count](SqlConnection &db) {
            // The recursive query yields its first row whatever the limit is, so without this
            // check seed(0) would store "entry 1". For a count of 3, i runs 1, 2, 3 and the create
            // times rise with it, which makes "entry 3" the newest.
            if (count > 0)
                db.execute(
                    QStringLiteral("INSERT INTO clipboard_content_tb (content, create_time, sender, base64_encoded) "
                                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                   "SELECT 'entry ' || i, 1746093600 + i, 'Peer', 0 FROM n"),
                    {SqlValue(qint64(count))});
        }));
        await(history().initHistory());
        // Just the first page is loaded: 75 entries show 30 rows, 3 entries show 3.
        QTRY_COMPARE(shown(), std::min(count, ClipboardTabModel::pageSize));
    }
    // Brings the list's end into view anew, which asks for the next page.
    void scrollToEnd()
    {
        QMetaObject::invokeMethod(list(), "positionViewAtBeginning");
        // The wait runs the event loop between the two moves; done back to back, the list might
        // never notice that its end had left the view.
        QTest::qWait(20);
        QMetaObject::invokeMethod(list(), "positionViewAtEnd");
        QTest::qWait(20);
    }

private slots:
    // Has to see the empty page before any case stores entries.
    void initTestCase()
    {
        m_app = std::make_unique<test::QmlApp>();
        QVERIFY(m_app->waitForItem(QStringLiteral("pcHomePage")));
        QVERIFY(m_app->click(QStringLiteral("navTab_clipboard")));
        QVERIFY(m_app->waitForItem(QStringLiteral("clipboardTab")));
        QVERIFY(m_app->waitForItem(QStringLiteral("clipboardEmpty")));
        QCOMPARE(textOf(QStringLiteral("clipboardEmpty")), QStringLiteral("暂无内容"));
    }

    // 75 entries: 30, then 60, then all 75 and "没有更多数据了".
    void pagesGrowAtTheEnd()
    {
        seed(75);
        QCOMPARE(textOf(QStringLiteral("clipboardEntryText_0")), QStringLiteral("entry 75"));
        QCOMPARE(textOf(QStringLiteral("clipboardEntrySender_0")), QStringLiteral("Peer"));
        // Entry 75 is stamped 1746093675, which is 10:01:15 UTC, so the date reads the same from
        // UTC-10 to UTC+13.
        QVERIFY(textOf(QStringLiteral("clipboardEntryTime_0")).contains(QStringLiteral("2025年5月1日星期四")));
        QCOMPARE(textOf(QStringLiteral("clipboardListEnd")), QStringLiteral("加载中"));
        scrollToEnd();
        QTRY_COMPARE(shown(), 60);
        scrollToEnd();
        QTRY_COMPARE(shown(), 75);
        QCOMPARE(textOf(QStringLiteral("clipboardListEnd")), QStringLiteral("没有更多数据了"));

        // A new entry starts again from the newest 30, at the top.
        await(history().add(
            ClipboardContent{0, QStringLiteral("newest"), QDateTime::currentDateTime(), QStringLiteral("Q"), false}));
        // The history now holds 76 entries, yet the list falls back from 75 rows to the first
        // page.
        QTRY_COMPARE(shown(), 30);
        QTRY_VERIFY(list()->property("atYBeginning").toBool());
        QCOMPARE(textOf(QStringLiteral("clipboardEntryText_0")), QStringLiteral("newest"));
    }

    void exactlyOnePageIsAllShown()
    {
        seed(30);
        QCOMPARE(textOf(QStringLiteral("clipboardListEnd")), QStringLiteral("没有更多数据了"));
        scrollToEnd();
        // The count is 30 already, so a poll would pass at once; the wait gives an unwanted
        // further load time to show.
        QTest::qWait(100);
        QCOMPARE(shown(), 30);
    }

    // 10,000 entries page through as well.
    void tenThousandEntries()
    {
        seed(10000);
        // Expects 60, 90, 120 and 150 rows, each reached before the next scroll.
        for (int pages = 2; pages <= 5; ++pages) {
            scrollToEnd();
            QTRY_COMPARE(shown(), pages * 30);
        }
        QCOMPARE(textOf(QStringLiteral("clipboardEntryText_0")), QStringLiteral("entry 10000"));
    }

    void longAndEncodedEntries()
    {
        seed(0);
        const QString exact(500, QLatin1Char('x'));
        // 501 characters, one over the limit, while `exact` sits right on it and must stay uncut
        // without a button.
        const QString longer = QString(500, QLatin1Char('y')) + QLatin1Char('z');
        await(history().add(ClipboardContent{0, exact, QDateTime::currentDateTime(), QStringLiteral("P"), false}));
        await(history().add(ClipboardContent{0, longer, QDateTime::currentDateTime(), QStringLiteral("P"), false}));
        await(history().add(
            ClipboardContent{0, QStringLiteral("5L2g5aW9"), QDateTime::currentDateTime(), QStringLiteral("P"), true}));
        // Newest first: the Base64 entry is row 0, the 501 characters row 1, the 500 characters
        // row 2.
        QTRY_COMPARE(shown(), 3);
        QCOMPARE(textOf(QStringLiteral("clipboardEntryText_0")), QStringLiteral("你好"));
        QCOMPARE(textOf(QStringLiteral("clipboardEntryText_1")),
                 QString(500, QLatin1Char('y')) + QStringLiteral("..."));
        QVERIFY(m_app->item(QStringLiteral("clipboardEntryShowAll_1")));
        QCOMPARE(textOf(QStringLiteral("clipboardEntryText_2")), exact);
        QVERIFY(!m_app->item(QStringLiteral("clipboardEntryShowAll_2")));

        QVERIFY(m_app->click(QStringLiteral("clipboardEntryShowAll_1")));
        QCOMPARE(textOf(QStringLiteral("clipboardAllText")), longer);
        QVERIFY(m_app->click(QStringLiteral("clipboardAllClose")));
        QTRY_VERIFY(!m_app->item(QStringLiteral("clipboardAllDialog")));

        // Copy puts the decoded text on the clipboard.
        QVERIFY(m_app->click(QStringLiteral("clipboardEntryCopy_0")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("你好"));
        QVERIFY(m_app->showsText(QStringLiteral("复制成功！")));
    }

    void deleteOneThenClearAll()
    {
        seed(3);
        // The toast of the copy in longAndEncodedEntries() may still be up, so it is waited out
        // first.
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->showsText(QStringLiteral("复制成功！")), 5000);
        // Row 1 of three is "entry 2", which leaves entries 3 and 1.
        QVERIFY(m_app->click(QStringLiteral("clipboardEntryDelete_1")));
        QTRY_COMPARE(shown(), 2);
        QCOMPARE(textOf(QStringLiteral("clipboardEntryText_0")), QStringLiteral("entry 3"));
        QCOMPARE(textOf(QStringLiteral("clipboardEntryText_1")), QStringLiteral("entry 1"));
        // Reloading from the database shows that the row left the table and not just the list in
        // memory.
        await(history().initHistory());
        QCOMPARE(history().state().size(), 2);

        QVERIFY(m_app->click(QStringLiteral("clipboardClearAll")));
        QVERIFY(m_app->waitForItem(QStringLiteral("clipboardEmpty")));
        await(history().initHistory());
        QVERIFY(history().state().isEmpty());
    }
};

// Supplies main(); the .moc include after it is needed because the Q_OBJECT class is declared in a
// .cpp file.
QTEST_MAIN(ClipboardTabTest)
#include "tst_clipboard_tab.moc"
