/*
 * Drives the start-up, sign-in and push handling of the chat service against a fake one, and
 * checks which targets are called and what is logged. init() replaces the push targets with
 * functions that write to a shared Calls list, then installs the FakeIm whose results the tests
 * set. A push is built as JSON by push() or devicePush(), handed over with pushCustom(), and
 * judged by that list and the fixture's log lines. initIM() has to succeed before a push can
 * arrive, because only then is the message listener in place.
 */
#include "support/cloud_fixture.h"
#include "support/fake_im.h"

#include "cloud/api/cloud_api_error.h"
#include "cloud/im/im_msg_handler.h"
#include "cloud/im/im_provider_notifier.h"
#include "cloud/im/init_im.h"

using namespace kvr;
using kvr::test::await;
using kvr::test::CloudFixture;
using kvr::test::FakeCloud;
using kvr::test::FakeIm;

namespace {

// What the pushes asked of the roster and the conversation store.
struct Calls {
    // One line for each call, in order of arrival, such as "online sp_a phone". Tests compare the
    // whole list, so an extra or repeated call fails as well.
    QStringList log;
};

// Only the did and the owning account vary. The alias "phone" is fixed and turns up in the
// expected "online" lines.
CloudDevice device(const QString &did, qint64 userId)
{
    return CloudDevice{9,       "u-9",   did,     "10.0.0.9", "2.0",      53317, true,
                       "EF:01", "phone", "Pixel", "mobile",   "10.0.0.9", userId};
}

// The payload is always text, even when it describes a device. The key names the conversation to
// be synced.
QByteArray push(int msgType, const QString &msgData, const QString &key = QStringLiteral("all"))
{
    // The values follow the member order of CloudMsgData, so a new or moved member has to be
    // matched here.
    const CloudMsgData msg{"m-1",      msgType, 0,  msgData, QDateTime::fromMSecsSinceEpoch(1700000000000),
                           "sp_other", "all",   key};
    return QJsonDocument(toJson(msg)).toJson(QJsonDocument::Compact);
}

QByteArray devicePush(int msgType, const CloudDevice &d)
{
    // The device becomes JSON text inside a JSON string, so its quotes are escaped in the outer
    // document. The handler has to parse twice, and pushesReachTheirTargets() searches for the
    // escaped form.
    return push(msgType, QString::fromUtf8(QJsonDocument(toJson(d)).toJson(QJsonDocument::Compact)));
}

} // namespace

class TestImPush : public QObject {
    Q_OBJECT

    std::shared_ptr<Calls> m_calls;
    std::unique_ptr<CloudFixture> m_f;
    std::shared_ptr<FakeIm> m_im;

    // Read from the current fixture's container on each call. The reference must not be kept
    // beyond cleanup(), which destroys the fixture.
    IMProviderNotifier &im() { return m_f->c().read(imProvider); }

private slots:
    void init()
    {
        m_calls = std::make_shared<Calls>();
        // The functions below capture this local pointer by value and not the test object, so the
        // list lives as long as any of them does.
        auto calls = m_calls;
        ImPushTargets targets;
        targets.deviceOnline = [calls](const CloudDevice &d) { calls->log << "online " + d.did + " " + d.alias; };
        targets.deviceOffline = [calls](const QString &did) { calls->log << "offline " + did; };
        targets.deviceKickOff = [calls](const QString &did) {
            calls->log << "kickoff " + did;
            // The future is already finished, so the handler has nothing to wait for.
            return QtFuture::makeReadyFuture();
        };
        targets.syncConversation = [calls](const QString &key) {
            calls->log << "sync " + key;
            return QtFuture::makeReadyFuture(Resp{0, QStringLiteral("没有更新消息了"), {}});
        };
        // The override is handed over as the fixture is built, so the recording targets are in
        // place before anything can read the provider.
        m_f = std::make_unique<CloudFixture>(
            std::vector<Container::Override>{overrideWith(imPushTargetsProvider, targets)});
        m_im = FakeIm::install();
    }

    void cleanup()
    {
        // Undone in the reverse order of init(): the fake goes before the fixture. The list in
        // m_calls stays until the next init() replaces it.
        FakeIm::uninstall();
        m_im.reset();
        m_f.reset();
    }

    // ---- start-up ------------------------------------------------------------

    void initLogsEventsAndInstallsTheListenerOnlyOnSuccess()
    {
        // A non-zero code makes the start-up fail, and the default value used further down makes
        // it succeed.
        m_im->initResult = {6017, "bad app id"};
        // The failure does not reach the caller as an exception; it shows only in the log and in
        // the absent listener.
        await(initIM());
        QVERIFY(m_f->logged("im init failed"));
        QVERIFY(!ImClient::instance().hasMessageListener());
        // With no listener the push is lost, so not even the line for a received message may
        // appear.
        m_im->pushCustom(push(0, "hi"));
        QVERIFY(!m_f->logged("receive custom msg"));

        m_im->initResult = {};
        // Start-up can be repeated after a failure, within the same process and fixture.
        await(initIM());
        QVERIFY(m_f->logged("im init success"));
        QVERIFY(m_f->logged("im receive listener set success"));

        const QList<std::pair<ImConnectionEvent, QString>> events{
            {ImConnectionEvent::connecting, "[im] onConnecting"},
            {ImConnectionEvent::connectSuccess, "[im] onConnectSuccess"},
            {ImConnectionEvent::kickedOffline, "[im] onKickedOffline"},
            {ImConnectionEvent::userSigExpired, "[im] onUserSigExpired"},
            {ImConnectionEvent::userStatusChanged, "[im] onUserStatusChanged"},
        };
        // The message given to QVERIFY2 names the missing line, as the loop would otherwise not
        // tell which event failed.
        for (const auto &[event, line] : events) {
            m_im->connectionEvent(event);
            QVERIFY2(m_f->logged(line), qPrintable(line));
        }
        m_im->connectionEvent(ImConnectionEvent::connectFailed, 6, "network down");
        QVERIFY(m_f->logged("[im] onConnectFailed: code = 6, error = network down"));
        // A second start-up does not log each event twice.
        const qsizetype before = m_f->logLines.size();
        // Had both initIM() calls left a connection listener behind, this one event would add two
        // lines and not one.
        m_im->connectionEvent(ImConnectionEvent::connecting);
        QCOMPARE(m_f->logLines.size(), before + 1);
    }

    // ---- sign-in ---------------------------------------------------------------

    void loginRegistersThenSignsTheChatServiceIn()
    {
        // Signing in registers this device and signs the chat service in.
        QVERIFY(m_f->signIn());
        // Account id, hyphen, device id: for account 1 this is "1-" followed by the fixture's
        // device id.
        const QString chatUser = QString::number(m_f->userId) + "-" + CloudFixture::deviceId;
        // Comparing the whole list also proves that signing in reached the chat service exactly
        // once.
        QCOMPARE(m_im->logins, QStringList{chatUser});
        QCOMPARE(im().chatUserId(), chatUser);
        const QString signature = "usersig-" + QString::number(m_f->userId);
        QCOMPARE(m_im->signatures, QStringList{signature});
        QVERIFY(im().state());
        QCOMPARE(im().state()->token, signature);
        QCOMPARE(im().state()->device.did, CloudFixture::deviceId);
        QVERIFY(m_f->logged("[im] login im success"));

        // A refused chat sign-in is only logged.
        m_im->loginResult = {70001, "sig expired"};
        // The result stays true although the chat service refused. A refused registration, in
        // contrast, throws, see the next test.
        QVERIFY(await(im().loginToIM()));
        QVERIFY(m_f->logged("[im] login im failed: code = 70001, desc = sig expired"));
        // The signature is what signs the user in to the chat service, so it must not reach the
        // log, even when the sign-in fails.
        QVERIFY(!m_f->logged(signature));

        await(im().loginExitIM());
        QVERIFY(!im().state());
        QCOMPARE(m_im->logouts, 1);
        QVERIFY(m_f->logged("[im] login out success"));
        m_im->logoutResult = {6014, "not logged in"};
        // The state is already empty here, yet the chat service is asked again. Its refusal is
        // logged and does not throw.
        await(im().loginExitIM());
        QVERIFY(m_f->logged("[im] login out fail: code = 6014, desc = not logged in"));
    }

    void refusedRegistrationFailsWithoutChatSignIn()
    {
        QVERIFY(m_f->signIn());
        // The fixture's sign-in has already added a login, so the list is compared with this copy
        // and not with an empty one.
        const QStringList before = m_im->logins;
        m_f->cloud->failNext(FakeCloud::Fault::http500, "/app-api/kvr/device/register");
        // The error must reach the caller, and registration must come first, so that a device the
        // cloud refused never signs in to chat.
        QVERIFY_THROWS_EXCEPTION(CloudApiError, await(im().loginToIM()));
        QCOMPARE(m_im->logins, before);
        QVERIFY(m_f->logged("设备注册失败了！"));
        // The state keeps this device's record, without a signature.
        QVERIFY(im().state());
        // The earlier sign-in had stored a signature. It must be gone now, so an old one is not
        // taken for current.
        QCOMPARE(im().state()->token, QString());
    }

    void chatUserIdIgnoresSurroundingBlanks()
    {
        // The device id is trimmed before it is joined, so one device cannot end up with two chat
        // users.
        QCOMPARE(IMProviderNotifier::buildChatUserId(42, " abc "), QStringLiteral("42-abc"));
        QCOMPARE(IMProviderNotifier::buildChatUserId(42, "abc"), QStringLiteral("42-abc"));
    }

    // ---- pushes ------------------------------------------------------------------

    void pushesReachTheirTargets_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("calls");
        const qint64 own = 1; // the fixture's first user
        // Message types 0 and 1 are synced even when nobody is signed in.
        QTest::newRow("text syncs its conversation") << false << push(0, "hi") << QStringList{"sync all"};
        // A key other than the default shows that the push's own key is passed on.
        QTest::newRow("file syncs its conversation") << false << push(1, "{}", "k-9") << QStringList{"sync k-9"};
        // Types 1000, 1001 and 1002 report a device as online, offline or kicked off. They count
        // only when someone is signed in and the device belongs to that account, as the rows below
        // show.
        QTest::newRow("online") << true << devicePush(1000, device("sp_a", own)) << QStringList{"online sp_a phone"};
        QTest::newRow("offline") << true << devicePush(1001, device("sp_a", own)) << QStringList{"offline sp_a"};
        QTest::newRow("kick-off") << true << devicePush(1002, device("sp_a", own)) << QStringList{"kickoff sp_a"};
        QTest::newRow("another account's device") << true << devicePush(1000, device("sp_x", 99)) << QStringList{};
        QTest::newRow("another account's kick-off")
            << true << devicePush(1002, device(CloudFixture::deviceId, 99)) << QStringList{};
        QTest::newRow("device event while signed out")
            << false << devicePush(1000, device("sp_a", own)) << QStringList{};
        QTest::newRow("unknown type") << true << push(7, "x") << QStringList{};
    }

    void pushesReachTheirTargets()
    {
        QFETCH(bool, signedIn);
        QFETCH(QByteArray, data);
        QFETCH(QStringList, calls);
        // The rows use account 1 as their own. If the fixture's first id changed, they would be
        // dropped as foreign, so this is checked first.
        QCOMPARE(m_f->userId, 1);
        if (signedIn)
            QVERIFY(m_f->signIn());
        await(initIM());
        m_im->pushCustom(data);
        // Lets queued work run before the list is read, so that a late call also shows up in the
        // rows that expect none.
        QCoreApplication::processEvents();
        QCOMPARE(m_calls->log, calls);
        QVERIFY(m_f->logged("receive custom msg: "));
        // Holds for the rows with account 99. The backslashes match the quotes escaped by
        // devicePush().
        if (data.contains("\\\"userId\\\":99"))
            QVERIFY(m_f->logged("for another account dropped"));
    }

    void unreadablePushesAreLoggedAndSkipped()
    {
        await(initIM());
        // Not a custom element: not even logged.
        m_im->pushOther(1, push(0, "hi"));
        QVERIFY(!m_f->logged("receive custom msg"));
        // A custom element without data: logged, nothing else.
        m_im->pushCustom(std::nullopt);
        QVERIFY(m_f->logged("receive custom msg: null"));
        // Malformed pushes fail alone; the next one is handled.
        m_im->pushCustom("not json");
        // The outer document is valid here and only the device text inside is cut off, so this
        // fails at the second parse. It must be reported although nobody is signed in.
        m_im->pushCustom(push(1000, "{\"did\":"));
        QVERIFY(m_calls->log.isEmpty());
        // Exactly one line for each of the two malformed pushes; the foreign element and the one
        // without data add none.
        QCOMPARE(std::count_if(m_f->logLines.begin(), m_f->logLines.end(),
                               [](const QString &l) { return l.contains("push not handled"); }),
                 2);
        // A failed push must not stop the listener. The list then holds this one call, as nothing
        // before it reached a target.
        m_im->pushCustom(push(0, "hi"));
        QCOMPARE(m_calls->log, QStringList{"sync all"});
    }
};

QTEST_GUILESS_MAIN(TestImPush)
#include "test_im_push.moc"
