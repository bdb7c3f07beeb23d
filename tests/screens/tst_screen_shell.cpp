// The root view's navigator, dialog host and overlay, driven offscreen.

#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/navigation/pending_pages.h"
#include "core/state/container.h"
#include "support/await_future.h"
#include "support/qml_app.h"

#include <QTest>

using namespace kvr;

// One application instance serves all the tests, so they share its navigator. Each test that opens
// something brings the stack back to depth 0, because the depth checks of the next ones count from
// there.
class ScreenShellTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failed check in this slot makes Qt Test skip the test functions, so they can use the
        // window without checking it again.
        m_app = std::make_unique<test::QmlApp>();
        QVERIFY(m_app->window());
    }
    void cleanupTestCase() { m_app.reset(); }

    void dialogAnswersNothingWhenDismissed()
    {
        auto &nav = m_app->container().read(navigatorProvider);
        auto answer = nav.showDialog(QStringLiteral("MessageDialog"),
                                     {{QStringLiteral("title"), QStringLiteral("没有权限")},
                                      {QStringLiteral("text"), QStringLiteral("正文")},
                                      {QStringLiteral("closeLabel"), QStringLiteral("关闭")}});
        QVERIFY(m_app->waitForItem(QStringLiteral("messageDialogText")));
        QVERIFY(m_app->showsText(QStringLiteral("正文")));
        QCOMPARE(nav.depth(), 1);
        // Escape dismisses the dialog without an answer. The future still finishes, with an
        // invalid QVariant, so a caller can tell dismissal from an answer of false.
        m_app->pressKey(Qt::Key_Escape);
        const QVariant result = test::await(answer);
        QVERIFY(!result.isValid());
        QCOMPARE(nav.depth(), 0);
        // The item may stay on screen a while after its entry has left the stack, so its removal
        // is polled.
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("messageDialogText")); }));
    }

    void dialogButtonClosesIt()
    {
        auto &nav = m_app->container().read(navigatorProvider);
        // No title or closeLabel is passed here, so the dialog must also work with its text alone.
        auto answer = nav.showDialog(QStringLiteral("MessageDialog"), {{QStringLiteral("text"), QStringLiteral("x")}});
        QVERIFY(m_app->click(QStringLiteral("messageDialogClose")));
        test::await(answer);
        QCOMPARE(nav.depth(), 0);
    }

    void unknownPageLeavesTheStack()
    {
        auto &nav = m_app->container().read(navigatorProvider);
        // This has to be set before the push that warns. The pattern accepts whatever text the
        // warning has, but the test fails if no warning comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*"));
        auto answer = nav.push(QStringLiteral("NoSuchPage"));
        QVERIFY(!test::await(answer).isValid());
        QCOMPARE(nav.depth(), 0);
    }

    // A page or dialog whose screen is not there yet opens nothing and says
    // "暂不可用", from C++ and from QML alike.
    void pendingNameSaysNotAvailable_data()
    {
        QTest::addColumn<QString>("name");
        // A skip in the data function skips the test function itself, which would have no row to
        // fetch.
        if (pendingPages.isEmpty())
            QSKIP("every pushed page and dialog has its screen");
        for (const QString &name : pendingPages)
            QTest::newRow(qPrintable(name)) << name;
    }
    void pendingNameSaysNotAvailable()
    {
        QFETCH(QString, name);
        auto &nav = m_app->container().read(navigatorProvider);
        auto &overlay = m_app->container().read(overlayProvider);
        QVERIFY(nav.isPending(name));
        // The rows all wait for the same text, so a toast left by the row before would satisfy the
        // wait below. The empty toast takes its place first.
        overlay.showToast(QString());
        auto answer = nav.push(name);
        // Checked without awaiting: a pending name must be answered before push() returns.
        QVERIFY(answer.isFinished());
        QVERIFY(!answer.result().isValid());
        QCOMPARE(nav.depth(), 0);
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("暂不可用")); }));
        QVERIFY(!test::await(nav.showDialog(name)).isValid());
        // These two calls return an entry id instead of a future, and 0 means that nothing was
        // opened.
        QCOMPARE(nav.pushPage(name), 0);
        QCOMPARE(nav.openDialog(name), 0);
        QCOMPARE(nav.depth(), 0);
    }

    void removingAnEntryClosesEverythingAboveIt()
    {
        auto &nav = m_app->container().read(navigatorProvider);
        auto first = nav.showDialog(QStringLiteral("MessageDialog"), {{QStringLiteral("text"), QStringLiteral("one")}});
        auto second =
            nav.showDialog(QStringLiteral("MessageDialog"), {{QStringLiteral("text"), QStringLiteral("two")}});
        QCOMPARE(nav.depth(), 2);
        nav.popToRoot();
        // popToRoot() has to finish both futures before it returns, as no event loop runs in
        // between.
        QVERIFY(first.isFinished() && second.isFinished());
        QCOMPARE(nav.depth(), 0);
    }

    // A dialog closed by its own logic while a page that came after it lies
    // on top (an offer's page over a drive's sheet) takes the dialogs over it
    // along, but not that page.
    void aDialogClosedUnderAPageLeavesThatPage()
    {
        auto &nav = m_app->container().read(navigatorProvider);
        // Receives the id of the first dialog's entry, which closeDialog() needs to find it below
        // the others.
        int sheet = 0;
        auto answered =
            nav.showDialog(QStringLiteral("MessageDialog"), {{QStringLiteral("text"), QStringLiteral("one")}}, &sheet);
        auto nested =
            nav.showDialog(QStringLiteral("MessageDialog"), {{QStringLiteral("text"), QStringLiteral("two")}});
        auto page = nav.push(QStringLiteral("AboutPage"));
        QCOMPARE(nav.topPageId(), nav.state().entries.constLast().id);
        // The stack holds dialog "one", dialog "two" and the page. Closing "one" takes "two"
        // along, so the depth goes from 3 to 1 and the page's future stays open.
        nav.closeDialog(sheet, true);
        QVERIFY(answered.isFinished() && nested.isFinished());
        QCOMPARE(answered.result(), QVariant(true));
        QCOMPARE(nav.depth(), 1);
        QVERIFY(!page.isFinished());
        QVERIFY(m_app->waitForItem(QStringLiteral("aboutPage")));
        // Empties the shared navigator for the next test. An id of 0 then means that there is no
        // top page.
        nav.popToRoot();
        QVERIFY(page.isFinished());
        QCOMPARE(nav.topPageId(), 0);
    }

    void toastShowsThenGoes()
    {
        showToast(QStringLiteral("已复制到剪贴板"));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("已复制到剪贴板")); }));
        // Nothing dismisses the toast, so it must go by itself within the limit of 4000.
        QVERIFY(m_app->waitUntil([&] { return !m_app->showsText(QStringLiteral("已复制到剪贴板")); }, 4000));
        showBusy(QStringLiteral("请求中..."));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("请求中...")); }));
        // No call ends the busy state: the new toast alone must replace its text.
        showToast(QStringLiteral("完成"));
        QVERIFY(m_app->waitUntil([&] {
            return m_app->showsText(QStringLiteral("完成")) && !m_app->showsText(QStringLiteral("请求中..."));
        }));
    }

private:
    std::unique_ptr<test::QmlApp> m_app;
};

// The class has Q_OBJECT in a .cpp file, so its moc output must be included after it.
QTEST_MAIN(ScreenShellTest)
#include "tst_screen_shell.moc"
