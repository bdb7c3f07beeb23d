// Memory over many offers that reach the screens: a sender on loopback makes
// offer after offer to the real server behind the real root view, and each
// one is cancelled by its sender, declined or accepted on the receive page,
// or taken at once with quick-save on. What the pages of the offers took is
// given back: the application lives in the tray for weeks.

#include "core/navigation/navigator.h"
#include "core/settings/settings_notifier.h"
#include "nearby/api_route.h"
#include "nearby/http/http_client_set.h"
#include "nearby/server/server_notifier.h"
#include "support/await_future.h"
#include "support/sender_requests.h"
#include "support/qml_app.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <malloc.h>
#include <unistd.h>

using namespace kvr;
using kvr::test::await;
using kvr::test::Reply;

namespace {

// The process's resident memory, once what the allocator keeps free went back.
double residentMiB()
{
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong() * sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// The items in the window's tree.
int itemCount(const QQuickItem *item)
{
    int count = 1;
    for (const QQuickItem *child : item->childItems())
        count += itemCount(child);
    return count;
}

enum class Outcome { cancelledBySender, declined, accepted, quickSaved };

} // namespace

Q_DECLARE_METATYPE(Outcome)

class OfferMemoryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::QmlApp> m_app;
    QTemporaryDir m_inbox;
    int m_port = 0;
    int m_round = 0;

    Container &c() { return m_app->container(); }
    ServerNotifier &server() { return c().read(serverProvider); }
    Navigator &nav() { return c().read(navigatorProvider); }
    std::optional<ReceiveSessionState> session() { return server().state() ? server().state()->session : std::nullopt; }

    QString url(ApiRoute route, const QString &query = {}) const { return test::localRouteUrl(m_port, route, query); }

    QFuture<Reply> send(const QString &fullUrl, const QByteArray &body)
    {
        return test::postAsSender(c(), fullUrl, body);
    }

    // Two small files, named after the round.
    static QByteArray offerBody(int round)
    {
        QJsonObject files;
        for (const QString id : {QStringLiteral("f1"), QStringLiteral("f2")}) {
            files.insert(id,
                         QJsonObject{{"id", id},
                                     {"fileName", QStringLiteral("%1-%2.bin").arg(id).arg(round)},
                                     {"size", 3},
                                     {"fileType", "application/octet-stream"}});
        }
        const QJsonObject info{{"alias", "客厅电脑"},     {"version", "2.0"},           {"deviceModel", "Linux"},
                               {"deviceType", "desktop"}, {"fingerprint", "FP-SENDER"}, {"port", 9},
                               {"protocol", "http"},      {"download", false},          {"did", "did-sender"}};
        return QJsonDocument(QJsonObject{{"info", info}, {"files", files}}).toJson(QJsonDocument::Compact);
    }

    bool uploadAll(const Reply &reply)
    {
        const QJsonObject answer = QJsonDocument::fromJson(reply.body).object();
        const QString sessionId = answer.value("sessionId").toString();
        const QJsonObject tokens = answer.value("files").toObject();
        for (auto it = tokens.begin(); it != tokens.end(); ++it) {
            const QString query =
                QStringLiteral("sessionId=%1&fileId=%2&token=%3").arg(sessionId, it.key(), it.value().toString());
            if (await(send(url(ApiRoute::upload, query), "abc")).status != 200)
                return false;
        }
        return !tokens.isEmpty();
    }

    // Waits until no page transition runs, so that a click lands.
    bool stackSettled() const
    {
        QObject *stack = m_app->find(QStringLiteral("pageStack"));
        return stack && m_app->waitUntil([&] { return !stack->property("busy").toBool(); });
    }
    bool clickSettled(const QString &objectName) const
    {
        return m_app->waitForItem(objectName) && stackSettled() && m_app->click(objectName);
    }

    // One offer through to its end, its pages gone. The pages come and go
    // with their transitions, as on the desktop; the next offer comes at
    // once, and a page may go while it still slides in (an offer cancelled
    // at once, one taken with quick-save).
    void offer(Outcome outcome, int round)
    {
        c().read(settingsProvider).setQuickSave(outcome == Outcome::quickSaved);
        auto pending = send(url(ApiRoute::prepareUpload), offerBody(round));
        switch (outcome) {
        case Outcome::cancelledBySender:
            // At once, while the page is still on its way in.
            QVERIFY(m_app->waitUntil([&] { return session() && session()->status == SessionStatus::waiting; }));
            QCOMPARE(await(send(url(ApiRoute::cancel), {})).status, 200);
            await(pending);
            // The session stays cancelled until the next offer replaces it.
            QVERIFY(m_app->waitUntil([&] { return nav().depth() == 0; }));
            return;
        case Outcome::declined:
            QVERIFY(clickSettled(QStringLiteral("receiveDeclineButton")));
            QCOMPARE(await(pending).status, 403);
            break;
        case Outcome::accepted:
            QVERIFY(clickSettled(QStringLiteral("receiveAcceptButton")));
            QVERIFY(uploadAll(await(pending)));
            break;
        case Outcome::quickSaved: QVERIFY(uploadAll(await(pending))); break;
        }
        QVERIFY(m_app->waitUntil([&] { return !session() && nav().depth() == 0; }));
    }

    // Lets the window go idle for a moment (pages and their transitions gone).
    void settle() { QTest::qWait(1500 * test::kTimeScale); }

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<test::QmlApp>();
        QVERIFY(m_app->window());
        c().read(settingsProvider).setDestination(m_inbox.path());
        const auto state = await(server().startServer(QStringLiteral("Host"), false, 0));
        QVERIFY(state);
        m_port = state->port;
    }

    void cleanupTestCase()
    {
        await(server().stopServer());
        m_app.reset();
    }

    // Before the fix what the pages of an offer had taken stayed until the
    // script engine happened to collect garbage, which it hardly does for
    // pages alone: 60 offers cancelled by their sender, or taken with
    // quick-save, kept about 25 MiB (0.4 MiB each), and 500 hundreds of MiB.
    void offersGiveTheirMemoryBack_data()
    {
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("cancelled by the sender") << Outcome::cancelledBySender;
        QTest::newRow("declined") << Outcome::declined;
        QTest::newRow("accepted") << Outcome::accepted;
        QTest::newRow("quick-save") << Outcome::quickSaved;
    }
    void offersGiveTheirMemoryBack()
    {
        QFETCH(Outcome, outcome);
        // The first offers compile the pages and fill the caches.
        for (int round = 0; round < 6; ++round)
            offer(outcome, m_round++);
        settle();
        const int itemsBefore = itemCount(m_app->window()->contentItem());
        const double before = residentMiB();
        for (int round = 0; round < 60; ++round) {
            offer(outcome, m_round++);
            if (QTest::currentTestFailed())
                return;
        }
        settle();
        const double after = residentMiB();
        const int itemsAfter = itemCount(m_app->window()->contentItem());
        qInfo("resident memory before %.1f MiB, after 60 offers %.1f MiB; items in the window %d, then %d", before,
              after, itemsBefore, itemsAfter);
        QCOMPARE(itemsAfter, itemsBefore); // the pages that went are gone from the window
        QVERIFY2(after - before < 6.0, qPrintable(QStringLiteral("grew by %1 MiB").arg(after - before, 0, 'f', 1)));
    }
};

QTEST_MAIN(OfferMemoryTest)
#include "tst_offer_memory.moc"
