/*
 * Runs the account session against a fake cloud and checks that its records agree after sign-in,
 * restart and sign-out: the session's state, the persistent store, the device roster, the dialogs
 * shown and the requests the cloud received. AccountFixture supplies the cloud, the store and the
 * app's container, and startApp() plays a restart on data that is already stored. Faults are
 * queued with failNext() before the call they are meant to hit, and the request log is cleared
 * wherever a test counts what was sent. What happens inside a call is checked at once, what
 * depends on the network through waitUntil().
 */
#include "account_fixture.h"

#include "cloud/im/im_provider_notifier.h"
#include "cloud/model/im_state_data.h"
#include "support/cloud_fixture.h"
#include "support/log_watch.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace kvr;
using namespace kvr::test;

// QObject has to be the first base, as moc requires. AccountFixture is inherited privately, so its
// members serve the tests without becoming part of the class's interface.
class TestAccountSession : public QObject, AccountFixture {
    Q_OBJECT

    // Stores a session as an earlier run left it.
    void storeSession(qint64 expiresTime)
    {
        // The token is really issued by the fake cloud, so expiresTime (milliseconds since the
        // epoch) alone decides whether the session counts as valid. Nothing changes in the running
        // session until refreshState() reads the store.
        store()->setToken(Token{m_userId, m_cloud->issueToken(m_userId), QStringLiteral("r"), expiresTime});
        store()->setAccount(profileOf(kMobile));
    }

    // Checks memory and store separately, since a token left in the store would bring the session
    // back at the next start. By default a failing check returns from this helper only: the test
    // is marked failed, but its remaining lines still run.
    void expectSignedOutAndForgotten()
    {
        QVERIFY(!session().isLogined());
        // Not implied by the line before: a session with an expired token is not signed in and yet
        // still holds the token.
        QVERIFY(!session().getToken());
        QVERIFY(!store()->getToken());
        QVERIFY(!store()->getAccount());
        QVERIFY(roster().state().isEmpty());
    }

private slots:
    // Qt Test calls init() and cleanup() around each data row as well as each plain test, so every
    // row starts with its own startCloud().
    void init() { startCloud(); }
    void cleanup() { stopCloud(); }

    // ---- sign-in ---------------------------------------------------------

    void signInCompletesTheSession_data()
    {
        QTest::addColumn<bool>("bySms");
        QTest::newRow("password") << false;
        QTest::newRow("SMS code") << true;
    }

    // Both ways of signing in must end in the same state. The password row uses the fixture's
    // account, the SMS row creates a new one, and so they differ in the mobile and in the roster
    // expected at the end.
    void signInCompletesTheSession()
    {
        QFETCH(bool, bySms);
        // Added before the sign-in, so that the roster fetched by the sign-in has something to
        // find. It belongs to the fixture's account, so the SMS row must not see it.
        m_cloud->addDevice(otherDevice(QStringLiteral("sp_phone"), QStringLiteral("EF:01")));
        // The spy has to exist before the sign-in, because the signal is emitted while that runs.
        QSignalSpy signedIn(&session(), &UserProvider::signedIn);
        QString mobile = kMobile;
        if (bySms) {
            mobile = QStringLiteral("13700000002");
            // The code must be requested first; the next line then reads it from the fake cloud,
            // where it is filed under the mobile and scene 1.
            QCOMPARE(await(KvrApi::sendSmsCode(mobile, SmsSceneEnum::login)).code, 0);
            QCOMPARE(await(KvrApi::registerAccount(mobile, m_cloud->smsCode(mobile, 1), QStringLiteral("p"))).code, 0);
        } else {
            QCOMPARE(await(KvrApi::login(mobile, kPassword)).code, 0);
        }
        // There is no waiting from here on: when the sign-in's future finishes, the device
        // registration and the roster fetch must already be done.
        QVERIFY(session().isLogined());
        QCOMPARE(session().state().account->mobile, mobile);
        QCOMPARE(session().showName(), m_cloud->profile(session().getUserId())->nickname);

        // This device is registered under its certificate's fingerprint
        // (the account's other devices know it by that on the local
        // network), and the chat service gets the registration's answer.
        const qint64 user = session().getUserId();
        const auto registered = m_cloud->devices(user);
        const auto own =
            std::find_if(registered.begin(), registered.end(), [](const CloudDevice &d) { return d.did == kOwnDid; });
        QVERIFY(own != registered.end());
        QVERIFY(!ownFingerprint().isEmpty());
        QCOMPARE(own->fingerprint, ownFingerprint());
        // The registration sends "-" and 0 in place of the real address and port, so the account
        // does not learn where this device listens.
        QCOMPARE(own->ip, QStringLiteral("-"));
        QCOMPARE(own->port, 0);
        QCOMPARE(signedIn.size(), 1);
        QCOMPARE(signedIn.first().first().value<ImStateData>().token, "usersig-" + QString::number(user));

        // The roster is fetched, without this device.
        QStringList dids;
        for (const CloudDevice &d : roster().state())
            dids << d.did;
        // The cloud's list also holds this device by now, as the check above found it there; the
        // roster must have left it out.
        QCOMPARE(dids, bySms ? QStringList{} : QStringList{QStringLiteral("sp_phone")});

        // The token is kept among the owner-only secrets, never in the settings.
        const QString token = session().getToken()->accessToken;
        QFile settings(QDir(m_home->appSupportDir()).filePath(QStringLiteral("settings.json")));
        QFile secrets(QDir(m_home->appSupportDir()).filePath(QStringLiteral("secrets.json")));
        QVERIFY(settings.open(QIODevice::ReadOnly) && secrets.open(QIODevice::ReadOnly));
        QVERIFY(!settings.readAll().contains(token.toUtf8()));
        // Gives the check on the settings its meaning: the token was really written to disk, just
        // to the other file.
        QVERIFY(secrets.readAll().contains(token.toUtf8()));
        QVERIFY(!toString(session().state()).contains(token)); // nor in the printed form
        // Masks out the owner's bits; what is left, read access for group or others, must be
        // empty.
        QCOMPARE(secrets.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

    // This device's certificate changes while it is signed in (its TLS
    // identity reset): it registers again, so that the account names the
    // new one; signed out, it tells the account nothing.
    void aNewCertificateIsRegisteredAgain()
    {
        signIn();
        // Returns the fingerprint the cloud holds for this device, or a null string when the
        // device is not registered, which equals neither fingerprint compared below.
        const auto registered = [this] {
            for (const CloudDevice &d : m_cloud->devices(m_userId))
                if (d.did == kOwnDid)
                    return d.fingerprint;
            return QString();
        };
        const QString before = ownFingerprint();
        QCOMPARE(registered(), before);
        c().read(securityProvider).reset();
        const QString after = ownFingerprint();
        // Without a real change the wait below would be met at once by the old registration and
        // prove nothing.
        QVERIFY(after != before);
        // The registration's answer is this device's record under it.
        QVERIFY(waitUntil(
            [&] { return registered() == after && c().read(imProvider).state()->device.fingerprint == after; }));

        await(session().logout());
        // Cleared after the sign-out has finished, so that whatever the log holds at the end was
        // caused by the second reset.
        m_cloud->clearRequests();
        c().read(securityProvider).reset();
        // Without this wait the loop could pass merely because a registration was still on its
        // way.
        drainCloudRequests(c()); // what it sent has arrived
        for (const FakeCloud::Request &r : m_cloud->requests())
            QVERIFY2(r.path != QLatin1String("/app-api/kvr/device/register"), "registered while signed out");
    }

    void failedRegistrationLeavesNothing_data()
    {
        // The fault travels as an int and is cast back in the test, so the enum needs no
        // registration with the meta-type system. An empty message means that the text is not
        // checked for that row.
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << int(FakeCloud::Fault::code4016) << QString();
        QTest::newRow("too many devices")
            << int(FakeCloud::Fault::code4022) << QStringLiteral("超出最大登录设备数，登录失败");
        QTest::newRow("HTTP 500") << int(FakeCloud::Fault::http500) << QString();
        QTest::newRow("no answer") << int(FakeCloud::Fault::silence) << QString();
    }

    // A sign-in first gets a token and then registers the device. When the second step fails, the
    // first must be undone: no token, profile or roster stays, and signedIn is not emitted.
    void failedRegistrationLeavesNothing()
    {
        QFETCH(int, fault);
        QFETCH(QString, message);
        QSignalSpy signedIn(&session(), &UserProvider::signedIn);
        // Queued for the registration path, so the login request itself succeeds and there is a
        // token to take back.
        m_cloud->failNext(FakeCloud::Fault(fault), QStringLiteral("/app-api/kvr/device/register"));
        const Resp resp = await(KvrApi::login(kMobile, kPassword));
        QCOMPARE(resp.code, -1);
        if (!message.isEmpty())
            QCOMPARE(resp.msg, message);
        expectSignedOutAndForgotten();
        QCOMPARE(signedIn.size(), 0);
        // The cloud was told: the token it issued no longer works. (A sync
        // the sign-in began may still ask after it.)
        const auto paths = [&] {
            QStringList all;
            for (const auto &request : m_cloud->requests())
                all << request.path;
            return all;
        };
        // Compares the last positions in the request log. With the registration at 2 and the
        // sign-out at 4, 4 > 2 holds; with no sign-out lastIndexOf() gives -1 and the wait goes
        // on. The wait is needed because the sign-in may answer before the sign-out request
        // arrives.
        QVERIFY2(waitUntil([&] {
                     const QStringList all = paths();
                     return all.lastIndexOf(QStringLiteral("/app-api/member/auth/logout")) >
                         all.lastIndexOf(QStringLiteral("/app-api/kvr/device/register"));
                 }),
                 qPrintable(paths().join(QLatin1Char(' '))));

        // The SMS sign-in fails the same way, with the error.
        m_cloud->failNext(FakeCloud::Fault(fault), QStringLiteral("/app-api/kvr/device/register"));
        const QString mobile = QStringLiteral("13700000003");
        await(KvrApi::sendSmsCode(mobile, SmsSceneEnum::login));
        // login() turns the failure into an answer with code -1, while registerAccount() lets it
        // through as an exception.
        QVERIFY_THROWS_EXCEPTION(Error, await(KvrApi::registerAccount(mobile, m_cloud->smsCode(mobile, 1), "p")));
        expectSignedOutAndForgotten();
    }

    // ---- resuming after a restart -----------------------------------------

    void resumeWithoutTokenAsksNothing()
    {
        // A profile without a token: the state a user is in who signed in once and has no session
        // now.
        store()->setAccount(profileOf(kMobile));
        session().refreshState();
        // The profile is still loaded, but it does not make the user signed in, and the name shown
        // is the invitation to sign in instead of the stored nickname.
        QVERIFY(session().state() == (UserState{std::nullopt, profileOf(kMobile), false}));
        QCOMPARE(session().showName(), QStringLiteral("未登录，点我登录"));
        // A request of the test's own, sent once the session had its turn,
        // is the only one the cloud gets.
        QVERIFY(waitForPostedCalls());
        QCOMPARE(await(KvrApi::sendSmsCode(QStringLiteral("13700000003"), SmsSceneEnum::login)).code, 0);
        QCOMPARE(m_cloud->requests().size(), 1);
        QCOMPARE(m_cloud->requests().first().path, QStringLiteral("/app-api/member/auth/send-sms-code"));
    }

    void resumeChecksThisDevice_data()
    {
        // "answer" selects how the cloud treats the validity check after the restart; "dialog" is
        // the alert expected when the session ends.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("valid") << "valid" << true << QString();
        // Silence says nothing about the device, so the session stays. Being offline at start must
        // not sign the user out.
        QTest::newRow("no answer") << "silence" << true << QString();
        QTest::newRow("401") << "401" << false << QStringLiteral("登录已失效，已退出登录");
        QTest::newRow("kicked off") << "invalid" << false << QStringLiteral("设备被踢出，已退出登录");
    }

    // The session is resumed in two steps: refreshState() restores it from the store at once, then
    // the cloud is asked whether this device still belongs to the account. A refusal, or the
    // answer that it does not, ends the session afterwards.
    void resumeChecksThisDevice()
    {
        QFETCH(QString, answer);
        QFETCH(bool, signedIn);
        QFETCH(QString, dialog);
        signIn();
        m_cloud->addDevice(otherDevice(QStringLiteral("sp_phone"), QStringLiteral("EF:01")));
        if (answer == QLatin1String("silence"))
            m_cloud->failNext(FakeCloud::Fault::silence, QStringLiteral("/app-api/kvr/device/check-device-valid"));
        else if (answer == QLatin1String("401"))
            m_cloud->failNext(FakeCloud::Fault::code401, QStringLiteral("/app-api/kvr/device/check-device-valid"));
        else if (answer == QLatin1String("invalid"))
            QCOMPARE(await(KvrApi::kickOffDevice(kOwnDid)).code, 0); // from another device, say
        startApp();                                                  // a restart: the session is read from the store
        QVERIFY(!session().isLogined());
        QVERIFY(roster().state().isEmpty());
        // The counts at the end must cover the resumed session alone, not the sign-in or the
        // kick-off that prepared it.
        m_cloud->clearRequests();

        // Has to exist before refreshState(), so that no log line of the check is missed.
        LogWatch log;
        session().refreshState();
        QVERIFY(session().isLogined()); // at once, before the cloud answers
        // Waits for a first request and then for the row's own sign of completion: a filled roster
        // for "valid", the alert for "401" and "kicked off". For "no answer" the request is
        // enough, as nothing visible follows.
        QVERIFY(waitUntil([&] {
            return !m_cloud->requests().isEmpty() &&
                (signedIn ? !roster().state().isEmpty() || answer == "silence" : !topDialog().name.isEmpty());
        }));
        // The wait above ends as soon as the silent request arrives. Checking the session then
        // would be too early, as the timeout that must not end it is still to come.
        if (answer == QLatin1String("silence"))
            QVERIFY(waitUntil([&] { return log.seen(QStringLiteral("接口调用异常：")); })); // the check timed out
        QCOMPARE(session().isLogined(), signedIn);
        if (signedIn) {
            QVERIFY(store()->getAccount() == std::optional<Account>(profileOf(kMobile)));
            // With no answer to the check the roster stays empty, although the account has another
            // device.
            QCOMPARE(roster().state().size(), answer == QLatin1String("valid") ? 1 : 0);
            QVERIFY(topDialog().name.isEmpty());
            return;
        }
        expectSignedOutAndForgotten();
        QCOMPARE(navigator().arguments(topDialog().id).value(QStringLiteral("text")).toString(), dialog);
        // The cloud is told once, though the kick-off is found twice (by the
        // check, then by the roster's handling of it).
        const auto sent = [&](const QString &path) {
            return std::count_if(m_cloud->requests().cbegin(), m_cloud->requests().cend(),
                                 [&](const FakeCloud::Request &r) { return r.path == path; });
        };
        QCOMPARE(sent(QStringLiteral("/app-api/kvr/device/unregister")), 1);
        QCOMPARE(sent(QStringLiteral("/app-api/member/auth/logout")), 1);
        if (answer == QLatin1String("invalid")) {
            // "重新登录" goes on to the sign-in page.
            navigator().closeDialog(topDialog().id, true);
            // The page is opened after the dialog's result has been handled, hence the wait.
            QVERIFY(waitUntil([&] { return navigator().currentName() == QStringLiteral("LoginPage"); }));
        }
    }

    void expiredTokenSignsOutASecondLater_data()
    {
        // The offset is added to the current time to give the token's expiry. Zero counts as
        // expired: a token that ends now is already invalid.
        QTest::addColumn<qint64>("offsetMs");
        QTest::addColumn<bool>("valid");
        QTest::newRow("a moment left") << qint64(2000) << true;
        QTest::newRow("ends now") << qint64(0) << false;
        QTest::newRow("ended") << qint64(-60000) << false;
    }

    // An expired session is not signed in from the start, but its token and profile stay until a
    // second has passed, while the toast tells the user why.
    void expiredTokenSignsOutASecondLater()
    {
        QFETCH(qint64, offsetMs);
        QFETCH(bool, valid);
        storeSession(QDateTime::currentMSecsSinceEpoch() + offsetMs);
        session().refreshState();
        QCOMPARE(session().isLogined(), valid);
        // Holds for the expired rows too: directly after refreshState() nothing has been removed
        // yet.
        QVERIFY(session().getToken());
        QVERIFY(session().state().account == std::optional<Account>(profileOf(kMobile)));
        if (valid)
            return;
        QCOMPARE(c().read(overlayProvider).state().toast, QStringLiteral("登录已过期，请先登录"));
        QElapsedTimer since;
        // Started just after refreshState() set the delay going, so the measured time can fall a
        // little short of 1000 ms. The bound of 900 leaves room for that.
        since.start();
        QVERIFY(waitUntil([&] { return !session().getToken() && !store()->getToken(); }));
        QVERIFY2(since.elapsed() >= 900, qPrintable(QString::number(since.elapsed()))); // not before the second is up
        expectSignedOutAndForgotten();
        QVERIFY(topDialog().name.isEmpty()); // no alert
    }

    void damagedStoredTokenFails()
    {
        QFile secrets(QDir(m_home->appSupportDir()).filePath(QStringLiteral("secrets.json")));
        // Writes a well-formed token first, with the expiry 1 as a value that is easy to find in
        // the text.
        store()->setToken(Token{m_userId, QStringLiteral("t"), QStringLiteral("r"), 1});
        // The container and the persistence service are dropped before the file is edited, so that
        // startApp() reads the changed text from disk.
        m_container.reset();
        PersistenceService::resetForTests();
        QVERIFY(secrets.open(QIODevice::ReadWrite));
        QByteArray text = secrets.readAll();
        // Two replacements, because the token may be stored as a JSON object or as a string
        // holding JSON with escaped quotes. The one that finds nothing leaves the text as it is.
        text.replace("\"expiresTime\":1", "\"expiresTime\":\"soon\"");
        text.replace("\\\"expiresTime\\\":1", "\\\"expiresTime\\\":\\\"soon\\\"");
        // Reading left the position at the end; without emptying the file, the write would append
        // a second document to the first.
        secrets.resize(0);
        secrets.write(text);
        secrets.close();
        startApp();
        // The damage shows when the session is read, not at start, and is reported as an error
        // instead of passing for a signed-out user.
        QVERIFY_THROWS_EXCEPTION(JsonError, session().refreshState());
    }

    // ---- sign-out ----------------------------------------------------------

    void signOutWhileTheCloudHangs()
    {
        // Added before the sign-in so that the roster has an entry, and its emptying below can be
        // seen.
        m_cloud->addDevice(otherDevice(QStringLiteral("sp_phone"), QStringLiteral("EF:01")));
        signIn();
        QCOMPARE(roster().state().size(), 1);
        QSignalSpy signedOut(&session(), &UserProvider::signedOut);
        m_cloud->failNext(FakeCloud::Fault::silence, QStringLiteral("/app-api/kvr/device/unregister"));
        m_cloud->failNext(FakeCloud::Fault::silence, QStringLiteral("/app-api/member/auth/logout"));
        // Not awaited yet: the signal and the empty roster must be there when the call returns,
        // before either silent request has timed out.
        auto done = session().logout();
        QCOMPARE(signedOut.size(), 1);
        QVERIFY(roster().state().isEmpty()); // at once
        // Both requests stay unanswered, and the sign-out must still finish within 5000 ms.
        await(done, 5000);
        expectSignedOutAndForgotten();
    }

    void signOutTellsTheCloudWithTheToken()
    {
        signIn();
        // Taken now, because the sign-out removes it from the session.
        const QString token = session().getToken()->accessToken;
        await(session().logout());
        expectSignedOutAndForgotten();
        QVERIFY(!m_cloud->tokenValid(token));
        QVERIFY(m_cloud->devices(m_userId).isEmpty());
        // The cloud could still tell whose request it was, so the device was unregistered while
        // the token was valid. Revoking the token first would break this.
        QVERIFY(m_cloud->last(QStringLiteral("/app-api/kvr/device/unregister")).userId ==
                std::optional<qint64>(m_userId));
    }

    // A sign-out asked for while one runs waits for it, then shows its
    // alert; one after the session ended tells the cloud nothing more.
    void signOutTellsTheCloudOnce()
    {
        signIn();
        m_cloud->clearRequests();
        // The second sign-out is asked for before the event loop can run again, so the first is
        // still waiting for the cloud.
        auto first = session().logout();
        auto second = session().logout(true);
        QVERIFY(waitUntil([&] { return !topDialog().name.isEmpty(); }));
        QVERIFY(first.isFinished());
        // The session is over by now, so this one has nothing to report; the counts below would
        // show 2 if it did.
        await(session().logout());
        const auto sent = [&](const QString &path) {
            return std::count_if(m_cloud->requests().cbegin(), m_cloud->requests().cend(),
                                 [&](const FakeCloud::Request &r) { return r.path == path; });
        };
        QCOMPARE(sent(QStringLiteral("/app-api/kvr/device/unregister")), 1);
        QCOMPARE(sent(QStringLiteral("/app-api/member/auth/logout")), 1);
        QCOMPARE(navigator().arguments(topDialog().id).value(QStringLiteral("text")).toString(),
                 QStringLiteral("登录已失效，已退出登录"));
        navigator().closeDialog(topDialog().id, QVariant());
        // Awaited after the dialog is closed, since a sign-out that shows an alert may not finish
        // while the alert is open.
        await(second);
        expectSignedOutAndForgotten();
    }

    // ---- profile -------------------------------------------------------------

    void profileChangesOnlyWhileSignedIn()
    {
        // Signed out, there is no profile to change, and the call must not create one in memory or
        // in the store.
        session().saveUserInfo(QStringLiteral("https://a/x.png"), QStringLiteral("新"));
        QVERIFY(!session().state().account);
        QVERIFY(!store()->getAccount());

        signIn();
        // An absent value leaves the field alone, while an empty string is a value and clears the
        // nickname.
        session().saveUserInfo(std::nullopt, QString());
        QCOMPARE(session().showName(), QStringLiteral("昵称未设置，点我设置"));
        session().saveUserInfo(QStringLiteral("https://a/x.png"), std::nullopt);
        // The stored profile carries both steps: the nickname emptied by the first and the avatar
        // set by the second.
        QVERIFY(store()->getAccount() == (std::optional<Account>(Account{QString(), "https://a/x.png", kMobile, 12})));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAccountSession)
#include "test_account_session.moc"
