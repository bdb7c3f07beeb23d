/*
 * Checks the cloud API from both ends: what KvrApi answers to its caller and what actually reaches
 * the fake cloud on the wire. A call goes through KvrApi and the client to a FakeCloud in the same
 * process, which records the request with any problems it found and answers normally or with a
 * fault queued by failNext(). Answers then flow back into the user session and the persistent
 * store, which the tests compare with the cloud's own records. Guarded calls turn a failure into
 * code -1, unguarded ones throw, and several tests depend on that difference.
 */
#include "support/await_future.h"
#include "support/cloud_fixture.h"
#include "support/fake_cloud.h"
#include "support/test_env.h"
#include "support/wait.h"

#include "cloud/account/user_provider.h"
#include "cloud/api/cloud_api_client.h"
#include "cloud/api/cloud_api_error.h"
#include "cloud/api/kvr_api.h"
#include "cloud/api/kvr_api_detail.h"
#include "core/navigation/navigator.h"
#include "core/crypto/aes_utils.h"
#include "core/i18n/error_text.h"
#include "cloud/model/cloud_device.h"
#include "model/cloud/cloud_msg_data.h"
#include "cloud/model/im_state_data.h"
#include "core/identity/device_info.h"
#include "core/settings/persistence_service.h"

#include <QElapsedTimer>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

using namespace kvr;
using kvr::test::await;
using kvr::test::FakeCloud;
using kvr::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// Defined before kProfile, which copies it: objects at namespace scope in one source file are
// initialised from top to bottom.
const QString kMobile = QStringLiteral("13800000001");
const QString kPassword = QStringLiteral("pw-1");
const Account kProfile{QStringLiteral("小青"), QStringLiteral("https://img.test.invalid/a.png"), kMobile, 12};

// The identity the app under test takes for its own. The id is the one ownDevice() carries once
// its spaces are trimmed, so both name the same device to the cloud.
DeviceInfoResult rawInfo()
{
    return {QStringLiteral("sp_0123456789abcdef0123456789abcdef"), DeviceType::desktop, QStringLiteral("Linux"),
            QStringLiteral("my-pc")};
}

// Holds values that must not go out as they are: the padded id is to be trimmed, the ip and the
// address list sent as "-", and port 53317 sent as 0. The registerDevice row of
// endpointsOnTheWire() shows the resulting body.
Device ownDevice()
{
    Device d;
    d.did = QStringLiteral("  sp_0123456789abcdef0123456789abcdef ");
    d.ip = QStringLiteral("192.168.1.20");
    d.version = QStringLiteral("2.1");
    d.port = 53317;
    d.https = true;
    d.fingerprint = QStringLiteral("AB:CD");
    d.alias = QStringLiteral("my-pc");
    d.deviceModel = QStringLiteral("Linux");
    d.allIps = QStringList{QStringLiteral("192.168.1.20"), QStringLiteral("10.0.0.5")};
    d.uuid = QStringLiteral("u-1");
    return d;
}

} // namespace

// Every test works on a new home, cloud and container, tied together in init() and taken apart in
// cleanup(). Nothing but the constants above is shared between tests.
class TestCloudApi : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> m_home;
    std::unique_ptr<FakeCloud> m_cloud;
    // Declared after the home and the cloud, so that it would be destroyed before them even if
    // cleanup() had not run.
    std::unique_ptr<Container> m_container;
    // The id the fake cloud gave the user in init(); the cloud's devices and profiles are looked
    // up by it.
    qint64 m_userId = 0;

    // Valid between init() and cleanup() only, as the container does not exist outside them.
    Container &c() { return *m_container; }
    UserProvider &session() { return c().read(userProvider); }
    std::shared_ptr<PersistenceService> store() { return c().read(persistenceProvider); }

    // Signs the standard user in and then forgets the requests this took, so that a test that
    // counts or looks up requests sees its own. The sign-in also registers this device, which
    // tests about the device list have to undo first.
    void signIn()
    {
        const Resp resp = await(KvrApi::login(kMobile, kPassword));
        // Prints the whole answer on failure, since the code alone would not tell which step of
        // the sign-in broke.
        QVERIFY2(resp.code == 0, qPrintable(toString(resp)));
        QVERIFY(session().isLogined());
        m_cloud->clearRequests();
    }

    // The fake cloud notes on each request what it found wrong; an empty list means the request
    // was well formed. The path in the message tells which call is meant.
    void expectClean(const FakeCloud::Request &r)
    {
        QVERIFY2(r.problems.isEmpty(), qPrintable(r.path + ": " + r.problems.join(", ")));
    }

private slots:
    // The order matters: the persistence service is reset before the new home is set up and
    // initialised after it, and the cloud must be running before the container is given the
    // address to call.
    void init()
    {
        PersistenceService::resetForTests();
        m_home = std::make_unique<test::IsolatedHome>();
        CloudApiConfig config = buildCloudApiConfig();
        // Keeps the tests with a silent cloud short: a request without an answer is given up after
        // 400 ms.
        config.inactivityTimeout = 400ms;
        m_cloud = std::make_unique<FakeCloud>(config);
        m_userId = m_cloud->addUser(kMobile, kPassword, kProfile);
        // Replaces three providers: the store, this device's identity and the cloud's
        // configuration. clientConfig() comes from the running fake, so the client reaches it and
        // not the configured service.
        m_container = std::make_unique<Container>(
            std::vector<Container::Override>{overrideWith(persistenceProvider, PersistenceService::initialize()),
                                             overrideWith(deviceRawInfoProvider, rawInfo()),
                                             overrideWith(cloudApiConfigProvider, m_cloud->clientConfig())});
    }

    // Undoes init() in reverse order. Requests still under way are drained first, as they need
    // both the container and the cloud.
    void cleanup()
    {
        test::drainCloudRequests(*m_container);
        m_container.reset();
        m_cloud.reset();
        PersistenceService::resetForTests();
        m_home.reset();
    }

    // ---- the answer type -------------------------------------------------

    void respReadsComparesAndPrints()
    {
        // The data is an arbitrary JSON value and is compared by content: the same array is equal,
        // the reversed one is not.
        const Resp a = Resp::fromJsonText("{\"code\":0,\"msg\":\"\",\"data\":[1,2]}");
        QVERIFY(a == (Resp{0, QString(), QVariant::fromValue(QJsonValue(QJsonArray{1, 2}))}));
        QVERIFY(a != Resp::fromJsonText("{\"code\":0,\"msg\":\"\",\"data\":[2,1]}"));
        // The order of the keys in the text plays no part in the hash, as equal answers must hash
        // alike.
        QCOMPARE(qHash(a), qHash(Resp::fromJsonText("{\"msg\":\"\",\"data\":[1,2],\"code\":0}")));
        // Writing uses the fixed order code, msg, data, whatever order was read.
        QCOMPARE(a.toJsonText(), QByteArray("{\"code\":0,\"msg\":\"\",\"data\":[1,2]}"));
        QCOMPARE(toString(a), QStringLiteral("Resp(code: 0, msg: , data: [1,2])"));

        // A msg that is null or missing, a code that is a string or a fraction, a document that is
        // not an object, and text that is not JSON are each refused with JsonError, and not filled
        // in with defaults.
        for (const char *bad : {"{\"code\":0,\"msg\":null}", "{\"code\":0}", "{\"code\":\"0\",\"msg\":\"\"}",
                                "{\"code\":1.5,\"msg\":\"\"}", "[1]", "not json"})
            QVERIFY_THROWS_EXCEPTION(JsonError, Resp::fromJsonText(bad));

        // A typed value prints in its own form, which hides secrets.
        const Resp typed = a.withData(ImStateData{Device{}, QStringLiteral("sig-secret")});
        QVERIFY(!toString(typed).contains(QStringLiteral("sig-secret")));
        // Hiding concerns the printed form alone; the value itself still carries the token for the
        // code that needs it.
        QCOMPARE(typed.dataJson().toObject().value("token").toString(), QStringLiteral("sig-secret"));
        // Changes the code and keeps the data, so a failure can be reported without losing what
        // the cloud sent.
        QCOMPARE(a.copyWith(-1).code, -1);
        QCOMPARE(a.copyWith(-1).dataJson(), a.dataJson());
    }

    // ---- the client: headers, signature, encryption ---------------------

    void everyRequestIsStamped()
    {
        // Signed out: every header but the bearer token.
        QCOMPARE(await(KvrApi::getUserDevices()).code, 401);
        // Even the call refused with 401 has to be properly stamped, apart from the missing bearer
        // token.
        auto r = m_cloud->last("/app-api/kvr/device/list");
        expectClean(r);
        QVERIFY(!r.headers.contains("authorization"));
        QVERIFY(!r.headers.contains("content-type"));
        // body is the text after decryption; rawBody, used further down, is what was sent. A GET
        // without content still carries the encrypted word "null".
        QCOMPARE(r.body, QByteArray("null"));

        signIn();
        // A path without token never carries it, even while signed in.
        QCOMPARE(await(KvrApi::login(kMobile, kPassword)).code, 0);
        r = m_cloud->last("/app-api/member/auth/login");
        expectClean(r);
        QVERIFY(!r.headers.contains("authorization"));
        QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
        // Read after the second login, because that may have replaced the token of the first.
        const QString bearer = "Bearer " + session().getToken()->accessToken;

        QCOMPARE(await(KvrApi::getUserDevices()).code, 0);
        r = m_cloud->last("/app-api/kvr/device/list");
        expectClean(r);
        QCOMPARE(r.headers.value("authorization"), bearer.toUtf8());

        // Query parameters travel in plain; the body is still the cipher of "null".
        CloudRequest get;
        // Built by hand and sent through the client itself, since the wrapper getUserDevices()
        // takes no query parameters.
        get.path = QStringLiteral("/app-api/kvr/device/list");
        get.query.addQueryItem(QStringLiteral("pageNo"), QStringLiteral("2"));
        const QByteArray raw = await(c().read(cloudClientProvider)->send(get));
        // The client hands back the answer already decrypted, so it begins like a JSON object.
        QVERIFY(raw.startsWith('{'));
        r = m_cloud->last("/app-api/kvr/device/list");
        expectClean(r);
        QCOMPARE(r.query.queryItemValue(QStringLiteral("pageNo")), QStringLiteral("2"));
        // Compares the wire text with a second encryption of "null", and so relies on encrypt()
        // giving the same text for the same input.
        QCOMPARE(r.rawBody, AesUtils::encrypt(QStringLiteral("null")).toUtf8());

        // The upload goes unencrypted, with the token.
        QTemporaryDir dir;
        // A name outside ASCII, so that the encoding of the file name in the upload is tested as
        // well; the returned address must contain it unchanged.
        QFile file(dir.filePath(QStringLiteral("头像.png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("PNGDATA");
        file.close();
        const Resp uploaded = await(KvrApi::uploadFile(file.fileName()));
        QCOMPARE(uploaded.code, 0);
        QCOMPARE(uploaded.data.toString(), QStringLiteral("https://files.test.invalid/头像.png"));
        r = m_cloud->last("/app-api/infra/file/upload");
        expectClean(r);
        // Tells the cloud that the body is plain and must not be decrypted. The file's bytes can
        // therefore be found in it directly.
        QCOMPARE(r.headers.value("dataencrypted"), QByteArray("false"));
        QCOMPARE(r.headers.value("authorization"), bearer.toUtf8());
        QVERIFY(r.body.contains("PNGDATA"));

        // A file that cannot be read is a local failure, not a crash.
        QCOMPARE(await(KvrApi::uploadFile(dir.filePath(QStringLiteral("missing.png")))).code, -1);
    }

    // status is what CloudApiError must report: 500 when the HTTP exchange itself failed with that
    // status, and 0 where there is no failing HTTP status to give.
    void transportFailures_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("status");
        QTest::newRow("http 500") << int(FakeCloud::Fault::http500) << 500;
        QTest::newRow("msg null") << int(FakeCloud::Fault::nullMsg) << 0;
        QTest::newRow("not json") << int(FakeCloud::Fault::notJson) << 0;
        QTest::newRow("no answer") << int(FakeCloud::Fault::silence) << 0;
    }

    // Guarded operations answer -1 with the error's text; unguarded ones fail.
    void transportFailures()
    {
        // Each fault is tried twice, first on a guarded call and then on an unguarded one, to show
        // both ways a failure reaches the caller.
        QFETCH(int, fault);
        QFETCH(int, status);
        signIn();
        m_cloud->failNext(FakeCloud::Fault(fault), QStringLiteral("/app-api/kvr/device/list"));
        QElapsedTimer timer;
        timer.start();
        const Resp resp = await(KvrApi::getUserDevices());
        QCOMPARE(resp.code, -1);
        QVERIFY(!resp.msg.isEmpty());
        // A failed list request carries an empty array, so code that reads the list finds no
        // entries instead of a missing value.
        QCOMPARE(resp.dataJson(), QJsonValue(QJsonArray()));
        // Generous next to the 400 ms limit from init(); it catches a request that waits for some
        // longer default.
        QVERIFY(timer.elapsed() < 5000);

        m_cloud->failNext(FakeCloud::Fault(fault), QStringLiteral("/app-api/member/auth/send-sms-code"));
        try {
            await(KvrApi::sendSmsCode(kMobile, SmsSceneEnum::login));
            QFAIL("an unguarded operation must fail");
        } catch (const CloudApiError &e) {
            // Reached by HTTP 500 and by silence. An answer that arrives but cannot be read may
            // instead end in the JsonError branch, which accepts just the two rows with a
            // malformed answer.
            QCOMPARE(e.status(), status);
        } catch (const JsonError &) {
            QVERIFY(fault == int(FakeCloud::Fault::nullMsg) || fault == int(FakeCloud::Fault::notJson));
        }
    }

    // A request that ends cancelled, with neither an answer nor an error,
    // answers -1 with its own text, without reading the result it lacks.
    void aCancelledRequestAnswersItsOwnFailure()
    {
        QPromise<Resp> request;
        // guard() is attached before the promise starts, as it would be to a real request, and has
        // to react when that one ends.
        const QFuture<Resp> guarded = kvr_api::guard(request.future(), kvr_api::opError("getUserDevices"));
        // Start, cancel and finish without a result in between: the future is finished and
        // cancelled and holds nothing. Calling result() on it would be invalid.
        request.start();
        request.future().cancel();
        request.finish();
        QVERIFY(waitUntil([&] { return guarded.isFinished(); }));
        QVERIFY2(!guarded.isCanceled(), "the guarded request ended cancelled");
        // Checked before result() is called below, which needs a result to be present.
        QCOMPARE(guarded.resultCount(), 1);
        const Resp resp = guarded.result();
        QCOMPARE(resp.code, -1);
        QCOMPARE(resp.msg, QStringLiteral("请求已取消"));
        QCOMPARE(resp.dataJson(), QJsonValue(QJsonArray()));
    }

    void droppedAnswersAreNotSentAgain_data()
    {
        // An HTTP library may repeat a request by itself when a connection it reuses closes early,
        // so the kept-alive case is tested apart from the new connection.
        QTest::addColumn<bool>("keepAlive");
        QTest::newRow("new connection") << false;
        QTest::newRow("kept-alive connection") << true;
    }

    // The cloud takes a request and its connection drops before the answer:
    // the call fails, and the cloud has received it exactly once.
    void droppedAnswersAreNotSentAgain()
    {
        QFETCH(bool, keepAlive);
        signIn();
        m_cloud->setKeepAlive(keepAlive);
        // The cloud takes messages only with a storage chosen.
        m_cloud->content().selectStorageConfig(
            m_userId, m_cloud->content().addStorageConfig(m_userId, QJsonObject{{"name", "backup"}}));
        // Must outlive the loop below, because the upload reads the picture when its turn comes.
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("me.png"));
        QFile file(picture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(40000, 'p'));
        file.close();
        const CloudMsgData message{QStringLiteral("m-dropped"),
                                   0,
                                   0,
                                   QStringLiteral("aGk="),
                                   QDateTime::currentDateTime(),
                                   QStringLiteral("sp_me"),
                                   QStringLiteral("all"),
                                   QStringLiteral("all")};
        // The calls are kept as functions, not as futures: each must start only after the fault
        // for its path has been queued. They are requests that would do something twice if
        // repeated, such as sending a message or an SMS code.
        const QList<std::pair<QString, std::function<QFuture<Resp>()>>> calls{
            {QStringLiteral("/app-api/kvr/msg/send-msg-to-file-helper"),
             [&] { return KvrApi::sendMsgToFileHelper(message); }},
            {QStringLiteral("/app-api/member/auth/send-sms-code"),
             [] { return KvrApi::sendSmsCode(kMobile, SmsSceneEnum::login); }},
            {QStringLiteral("/app-api/kvr/device/kickoff"),
             [] { return KvrApi::kickOffDevice(QStringLiteral("sp_other")); }},
            {QStringLiteral("/app-api/infra/file/upload"), [&] { return KvrApi::uploadFile(picture); }},
        };
        for (const auto &[path, call] : calls) {
            // A connection to use again, when the cloud keeps them.
            QCOMPARE(await(KvrApi::getUserDevices()).code, 0);
            // Queued after the harmless call above, which opened the connection, and bound to the
            // path under test.
            m_cloud->failNext(FakeCloud::Fault::dropAnswer, path);
            // Brings both kinds of failure to one value: a guarded call answers -1 itself, and an
            // unguarded one throws and is set to -1 here.
            int code = 0;
            try {
                code = await(call()).code;
            } catch (const Error &) {
                code = -1;
            }
            QVERIFY2(code == -1, qPrintable(path));
            const auto &requests = m_cloud->requests();
            // Counts by path, so the getUserDevices() calls in the same log do not matter. A
            // repeated request would give 2 here, though the caller would see the same failure.
            QCOMPARE(std::count_if(requests.cbegin(), requests.cend(),
                                   [&](const FakeCloud::Request &r) { return r.path == path; }),
                     1);
        }
    }

    // ---- account and device endpoints, as they go on the wire ------------

    void endpointsOnTheWire()
    {
        // Compares method, path, exact body and headers for each endpoint. The bodies are compared
        // as text, so the order of the keys is part of what is fixed here.
        signIn();
        // Gives the kickOffDevice row a second device in the account to remove.
        m_cloud->addDevice(CloudDevice{7, "u-7", "sp_other", "10.0.0.9", "2.1", 53317, true, "EF:01", "phone", "Pixel",
                                       "mobile", "10.0.0.9", m_userId});
        // One call and what the cloud must have received. terminal and bearer say whether those
        // headers are present, and their absence is checked as strictly as their presence.
        struct Row {
            const char *name;
            std::function<QFuture<Resp>()> call;
            QByteArray method;
            QString path;
            QByteArray body;
            bool terminal;
            bool bearer;
        };
        // The calls that answer something else than a Resp, as one.
        const auto asResp = [](auto future) { return future.then([](const auto &) { return Resp(); }); };
        // The rows share one session and run in this order. The device is unregistered after it
        // was registered and checked, and the account is deleted near the end, because later rows
        // would otherwise find it gone.
        const QList<Row> rows{
            {"login", [] { return KvrApi::login(kMobile, kPassword); }, "POST", "/app-api/member/auth/login",
             "{\"mobile\":\"13800000001\",\"password\":\"pw-1\"}", false, false},
            {"getLoginUserInfo", [asResp] { return asResp(KvrApi::getLoginUserInfo()); }, "GET",
             "/app-api/member/user/get", "null", false, true},
            {"sendSmsCode",
             [] { return KvrApi::sendSmsCode(QStringLiteral("13900000000"), SmsSceneEnum::resetPassword); }, "POST",
             "/app-api/member/auth/send-sms-code", "{\"mobile\":\"13900000000\",\"scene\":4}", false, false},
            {"register", [] { return KvrApi::registerAccount("13900000000", "000000", "p"); }, "POST",
             "/app-api/member/auth/sms-login", "{\"mobile\":\"13900000000\",\"password\":\"p\",\"code\":\"000000\"}",
             true, false},
            {"resetPassword", [] { return KvrApi::resetPassword("13900000000", "111", "p2"); }, "PUT",
             "/app-api/member/user/reset-password", "{\"mobile\":\"13900000000\",\"password\":\"p2\",\"code\":\"111\"}",
             true, false},
            {"updateUser", [] { return KvrApi::updateUser(std::nullopt, QStringLiteral("https://a/b.png")); }, "PUT",
             "/app-api/member/user/update", "{\"nickname\":null,\"avatar\":\"https://a/b.png\"}", false, true},
            {"registerDevice", [] { return KvrApi::registerDevice(ownDevice()); }, "POST",
             "/app-api/kvr/device/register",
             "{\"did\":\"sp_0123456789abcdef0123456789abcdef\",\"ip\":\"-\",\"version\":\"2.1\",\"port\":0,\"https\":"
             "true,"
             "\"fingerprint\":\"AB:CD\",\"alias\":\"my-pc\",\"deviceModel\":\"Linux\",\"deviceType\":\"desktop\","
             "\"download\":false,"
             "\"connectType\":null,\"state\":null,\"allIps\":\"-\",\"uuid\":\"u-1\"}",
             false, true},
            {"checkDeviceValid", [] { return KvrApi::checkDeviceValid("sp_0123456789abcdef0123456789abcdef"); }, "POST",
             "/app-api/kvr/device/check-device-valid", "{\"did\":\"sp_0123456789abcdef0123456789abcdef\"}", false,
             true},
            {"getUserDevices", [] { return KvrApi::getUserDevices(); }, "GET", "/app-api/kvr/device/list", "null",
             false, true},
            {"kickOffDevice", [] { return KvrApi::kickOffDevice("sp_other"); }, "POST", "/app-api/kvr/device/kickoff",
             "{\"did\":\"sp_other\"}", false, true},
            {"unregisterDevice", [] { return KvrApi::unregisterDevice("sp_0123456789abcdef0123456789abcdef"); }, "POST",
             "/app-api/kvr/device/unregister", "{\"did\":\"sp_0123456789abcdef0123456789abcdef\"}", false, true},
            {"deleteUser", [asResp] { return asResp(KvrApi::deleteUser()); }, "DELETE",
             "/app-api/member/auth/delete/user", "null", false, true},
            {"logout", [] { return KvrApi::logout(); }, "POST", "/app-api/member/auth/logout", "null", false, true},
        };
        // The logout row follows deleteUser and still expects a bearer token, so deleting the
        // account leaves the local session in place.
        for (const Row &row : rows) {
            const Resp resp = await(row.call());
            // Looked up by path after the call has finished; the latest request wins, so the
            // sign-in's own requests to the same path do not interfere.
            const auto r = m_cloud->last(row.path);
            const QByteArray what = QByteArray(row.name) + ": ";
            QVERIFY2(r.problems.isEmpty(), what + r.problems.join(", ").toUtf8());
            QVERIFY2(r.method == row.method, what + r.method);
            QVERIFY2(r.body == row.body, what + r.body);
            QVERIFY2(r.headers.contains("terminal") == row.terminal, what + "terminal");
            if (row.terminal)
                QCOMPARE(r.headers.value("terminal"), QByteArray("4"));
            QVERIFY2(r.headers.contains("authorization") == row.bearer, what + "authorization");
            // Code -1 marks a failure on the client's side. A refusal by the cloud has its own
            // code and passes, as with the made-up SMS codes above: the form of the request is
            // what counts here. The two calls wrapped by asResp yield a default Resp, so this line
            // tells nothing about them.
            QVERIFY2(resp.code != -1, what + resp.msg.toUtf8());
        }
    }

    // ---- answer handling --------------------------------------------------

    void signInStoresTokenAndProfile()
    {
        // The cloud's own code for a wrong password reaches the caller unchanged, and the session
        // stays empty.
        QCOMPARE(await(KvrApi::login(kMobile, QStringLiteral("wrong"))).code, 1002);
        QVERIFY(!session().getToken());

        const Resp resp = await(KvrApi::login(kMobile, kPassword));
        QCOMPARE(resp.code, 0);
        QVERIFY(session().state().account == std::optional<Account>(kProfile));
        // The session and the store must agree, or the next start would resume something other
        // than what is running now.
        QVERIFY(store()->getToken() == session().getToken());
        QVERIFY(store()->getAccount() == std::optional<Account>(kProfile));
        QVERIFY(m_cloud->tokenValid(session().getToken()->accessToken));
        QCOMPARE(session().getUserId(), m_userId);
    }

    // Signing in fetches the token and then the profile. If the second step fails the answer is
    // -1, but the token from the first is kept, and the user does not count as signed in without a
    // profile.
    void signInWhoseProfileFailsKeepsTheToken()
    {
        m_cloud->failNext(FakeCloud::Fault::code401, QStringLiteral("/app-api/member/user/get"));
        const Resp resp = await(KvrApi::login(kMobile, kPassword));
        QCOMPARE(resp.code, -1);
        QCOMPARE(resp.msg, QStringLiteral("获取账户信息失败"));
        // The data is still the answer of the login request, with the token in it.
        QVERIFY(resp.dataJson().toObject().contains("accessToken"));
        QVERIFY(store()->getToken());
        QVERIFY(!session().isLogined());

        // A profile read that breaks on the way reads as its kind, the status in the log.
        m_cloud->failNext(FakeCloud::Fault::http500, QStringLiteral("/app-api/member/user/get"));
        // An HTTP failure takes another way than the refusal above: the text is the general one
        // for a server error, and the data is an empty string instead of the login's answer.
        const Resp broken = await(KvrApi::login(kMobile, kPassword));
        QCOMPARE(broken.code, -1);
        QCOMPARE(broken.msg, errorText(ErrorKind::serverError));
        QCOMPARE(broken.dataJson(), QJsonValue(QString()));
    }

    // Follows one mobile through its life: code requested, wrong code refused, account created by
    // the right one, password replaced.
    void registerBySmsThenResetPassword()
    {
        const QString mobile = QStringLiteral("13700000002");
        QCOMPARE(await(KvrApi::sendSmsCode(mobile, SmsSceneEnum::login)).code, 0);
        // A wrong code is answered with 1004 and leaves no token. The code that was sent stays
        // usable, as the next call shows.
        QCOMPARE(await(KvrApi::registerAccount(mobile, QStringLiteral("999"), QStringLiteral("p"))).code, 1004);
        QVERIFY(!session().getToken());
        const Resp resp = await(KvrApi::registerAccount(mobile, m_cloud->smsCode(mobile, 1), QStringLiteral("first")));
        QCOMPARE(resp.code, 0);
        QVERIFY(session().isLogined());
        QCOMPARE(session().state().account->mobile, mobile);

        QCOMPARE(await(KvrApi::sendSmsCode(mobile, SmsSceneEnum::resetPassword)).code, 0);
        // The fake cloud files codes by mobile and scene, so the code for the reset is a different
        // entry from the one used to register.
        QCOMPARE(await(KvrApi::resetPassword(mobile, m_cloud->smsCode(mobile, FakeCloud::kResetPasswordScene),
                                             QStringLiteral("second")))
                     .code,
                 0);
        // Both sides of the change: the old password must stop working and the new one must work.
        QCOMPARE(await(KvrApi::login(mobile, QStringLiteral("first"))).code, 1002);
        QCOMPARE(await(KvrApi::login(mobile, QStringLiteral("second"))).code, 0);
    }

    // An absent field goes out as JSON null, which means "leave it" to the cloud. The local
    // profile has to follow the same rule: setting the avatar keeps the nickname, and the reverse.
    void updateUserChangesOnlyWhatWasGiven()
    {
        signIn();
        QCOMPARE(await(KvrApi::updateUser(std::nullopt, QStringLiteral("https://a/new.png"))).code, 0);
        QCOMPARE(session().state().account->avatar, QStringLiteral("https://a/new.png"));
        QCOMPARE(session().state().account->nickname, kProfile.nickname);
        QCOMPARE(await(KvrApi::updateUser(QStringLiteral("青禾"), std::nullopt)).code, 0);
        // Read from the store this time, to show that the change is persisted as well as held in
        // the session.
        QCOMPARE(store()->getAccount()->nickname, QStringLiteral("青禾"));
        QCOMPARE(store()->getAccount()->avatar, QStringLiteral("https://a/new.png"));
        QCOMPARE(m_cloud->profile(m_userId)->nickname, QStringLiteral("青禾"));
    }

    void registerDeviceAnswer_data()
    {
        // A null QString stands for null because a test column holds a plain QString; the test
        // turns it into an empty optional.
        QTest::addColumn<QString>("seen"); // null: the cloud sends null
        QTest::addColumn<QStringList>("ips");
        QTest::newRow("two addresses") << QStringLiteral("1.2.3.4,5.6.7.8") << QStringList{"1.2.3.4", "5.6.7.8"};
        QTest::newRow("null") << QString() << QStringList{};
    }

    void registerDeviceAnswer()
    {
        QFETCH(QString, seen);
        QFETCH(QStringList, ips);
        signIn();
        m_cloud->setSeenAddresses(seen.isNull() ? std::nullopt : std::optional<QString>(seen));
        const Resp resp = await(KvrApi::registerDevice(ownDevice()));
        QCOMPARE(resp.code, 0);
        const auto data = resp.dataAs<ImStateData>();
        QCOMPARE(data.device.allIps.value_or(QStringList{"absent"}), ips);
        QCOMPARE(data.device.did.value_or(QString()), QStringLiteral("sp_0123456789abcdef0123456789abcdef"));
        QCOMPARE(data.token, "usersig-" + QString::number(m_userId));
        // The sign-in had already registered this id. Registering it again must replace that
        // entry, so the count stays 1 and does not become 2.
        QCOMPARE(m_cloud->devices(m_userId).size(), 1);
    }

    void tooManyDevicesSignsOut()
    {
        signIn();
        await(KvrApi::unregisterDevice(rawInfo().deviceId)); // the sign-in registered this device
        // One place, taken by sp_other below. This device, no longer registered, would be the
        // second and is refused.
        m_cloud->setMaxDevices(1);
        m_cloud->addDevice(
            CloudDevice{7, "u-7", "sp_other", "-", "2.1", 0, true, "EF", "phone", "Pixel", "mobile", "-", m_userId});
        const Resp resp = await(KvrApi::registerDevice(ownDevice()));
        QCOMPARE(resp.code, -1);
        QCOMPARE(resp.msg, QStringLiteral("超出最大登录设备数，登录失败"));
        // The refusal ends the session on this device too: the token and the profile are gone
        // although nobody called logout().
        QVERIFY(!session().getToken());
        QVERIFY(!store()->getToken());
        QVERIFY(!store()->getAccount());
    }

    // A 401 on registration opens the sign-in page and holds the answer back until the page
    // closes. The caller then gets the 401 itself and decides about the session.
    void registrationRefusedForExpiredSessionIsReturned()
    {
        signIn();
        // Expires the tokens on the cloud's side only; the client still believes in its own and
        // sends it.
        m_cloud->expireTokens();
        // The sign-in page is pushed, and the answer comes once it closes.
        auto answer = KvrApi::registerDevice(ownDevice());
        auto &navigator = m_container->read(navigatorProvider);
        QVERIFY(waitUntil([&] { return navigator.currentName() == QStringLiteral("LoginPage"); }));
        QVERIFY(!answer.isFinished());
        // Closes the page without signing in, so there is no new token to use and the original
        // refusal is what is left to return.
        navigator.pop();
        const Resp resp = await(answer);
        QCOMPARE(resp.code, 401);
        QVERIFY(session().getToken()); // the session is the caller's to end
    }

    // Both checks answer code 0, as the request itself succeeds each time. What ends the session
    // is the data: false means that this device is no longer in the account.
    void deviceCheckSignsOutOnlyWhenInvalid()
    {
        signIn();
        await(KvrApi::registerDevice(ownDevice()));
        const QString did = rawInfo().deviceId;
        Resp resp = await(KvrApi::checkDeviceValid(did));
        QCOMPARE(resp.code, 0);
        QVERIFY(session().isLogined());

        // The kick-off changes the cloud's list alone; the session here learns of it from the next
        // check.
        QCOMPARE(await(KvrApi::kickOffDevice(did)).code, 0);
        resp = await(KvrApi::checkDeviceValid(did));
        QCOMPARE(resp.code, 0);
        QCOMPARE(resp.dataJson(), QJsonValue(false));
        QVERIFY(!session().getToken());
        QVERIFY(!store()->getToken());
    }

    void deviceListInTheCloudsOrder()
    {
        signIn();
        await(KvrApi::unregisterDevice(rawInfo().deviceId)); // the sign-in registered this device
        const CloudDevice a{7,    "u-7",   "sp_a",  "10.0.0.7", "2.1",      53317,   true,
                            "EF", "phone", "Pixel", "mobile",   "10.0.0.7", m_userId};
        CloudDevice b = a;
        b.id = 8;
        b.did = "sp_b";
        // Belongs to user 999 and is added between the other two, so a list that ignored the owner
        // would show it in the middle.
        CloudDevice stranger = a;
        stranger.did = "sp_c";
        stranger.userId = 999;
        m_cloud->addDevice(a);
        m_cloud->addDevice(stranger);
        m_cloud->addDevice(b);
        const Resp resp = await(KvrApi::getUserDevices());
        QCOMPARE(resp.code, 0);
        // Compares whole records in order: a before b, as they were added, with every field intact
        // after the trip.
        QVERIFY(resp.dataAs<QList<CloudDevice>>() == (QList<CloudDevice>{a, b}));
    }

    void deleteUserAnswersAFlag()
    {
        signIn();
        QCOMPARE(await(KvrApi::deleteUser()), true);
        // The fake cloud really removed the account, so the true above is not just an optimistic
        // answer.
        QVERIFY(!m_cloud->profile(m_userId));
        // The account is gone: the cloud refuses, which answers false.
        QCOMPARE(await(KvrApi::deleteUser()), false);
    }

    void signOutWhileTheCloudHangs()
    {
        signIn();
        // Both requests of the sign-out get no answer. Each is given up after the 400 ms set in
        // init(), and the local session must be cleared regardless.
        m_cloud->failNext(FakeCloud::Fault::silence, QStringLiteral("/app-api/kvr/device/unregister"));
        m_cloud->failNext(FakeCloud::Fault::silence, QStringLiteral("/app-api/member/auth/logout"));
        await(session().logout());
        QVERIFY(!session().getToken());
        QVERIFY(!store()->getToken());
        QVERIFY(!store()->getAccount());
    }

    void signOutTellsTheCloud()
    {
        signIn();
        // Kept aside, since the session forgets it, to ask the cloud afterwards whether it was
        // revoked.
        const QString token = session().getToken()->accessToken;
        await(KvrApi::registerDevice(ownDevice()));
        await(session().logout());
        QVERIFY(!m_cloud->tokenValid(token));
        QVERIFY(m_cloud->devices(m_userId).isEmpty());
        // The last request of a session must be stamped as correctly as any other, although the
        // session is being cleared around it.
        expectClean(m_cloud->last("/app-api/member/auth/logout"));
    }
};

// Starts a QCoreApplication without a GUI, which the network calls and futures need for their
// event loop.
QTEST_GUILESS_MAIN(TestCloudApi)
#include "test_cloud_api.moc"
