// The account screens in the real root view against the fake cloud:
// registration with an SMS code, sign-in, the mine page and device
// information, the profile changes, sign-out and account deletion, a device
// kicked off the account, and the signed-in "我的设备" rows.

#include "cloud/account/cloud_devices_notifier.h"
#include "cloud/account/user_provider.h"
#include "cloud/api/cloud_api_client.h"
#include "cloud/api/kvr_api.h"
#include "cloud/im/im_msg_provider.h"
#include "cloud/im/im_utils.h"
#include "core/identity/device_info.h"
#include "core/identity/own_device.h"
#include "core/navigation/navigator.h"
#include "core/settings/persistence_service.h"
#include "core/settings/settings_notifier.h"
#include "core/shell/app_theme.h"
#include "home/account/account_actions.h"
#include "home/account/cached_network_images.h"
#include "home/account/sms_code_form.h"
#include "home/connections/connections_list_notifier.h"
#include "home/desktop/pc_ui_state_notifier.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "support/await_future.h"
#include "support/cloud_fixture.h"
#include "support/fake_cloud.h"
#include "support/qml_app.h"
#include "support/screen_look.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace kvr;
using test::await;
using test::FakeCloud;

namespace {

// The account most tests sign in with through the sign-in page. initTestCase adds it to the fake
// cloud and keeps its id in m_userId; deleteTheAccountWithThePhrase removes it, so a test that
// needs it has to stand before that one.
const QString kMobile = QStringLiteral("13800000001");
const QString kPassword = QStringLiteral("pw-123456");
// A second account, kept apart from kMobile, that owns the session stored before the application
// starts. Its other device gives that start a device conversation to load, whose history requests
// can then be counted.
const QString kStartMobile = QStringLiteral("13800000055");
const QString kStartOtherDid = QStringLiteral("did-start-other-pc");

} // namespace

// One fake cloud and one application serve the whole run, and Qt Test calls the private slots in
// the order they are declared, so state carries over. The nickname saved by
// changeNicknameAndAvatar, for example, is what the kick-off test expects later. Most tests
// therefore sign in or out first as they need, but moving a test can still change what the ones
// after it find.
class AccountScreensTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCloud> m_cloud;
    // Declared after the cloud, so that it is destroyed first even without cleanupTestCase: the
    // application holds the fake cloud's client configuration and may still have requests on the
    // way.
    std::unique_ptr<test::QmlApp> m_app;
    // Ids the fake cloud gave out for the two accounts. m_userId changes during the run if the
    // screenshot test has to add the deleted account again.
    qint64 m_userId = 0;
    qint64 m_startUserId = 0;

    // These accessors read the provider from the application's container at each call, so they
    // work only between the creation of m_app in initTestCase and its reset in cleanupTestCase.
    Navigator &navigator() { return m_app->container().read(navigatorProvider); }
    UserProvider &session() { return m_app->container().read(userProvider); }
    QString top() { return navigator().currentName(); }
    // Gives an empty string while the device has no did. Conversation keys built from it would
    // then match nothing the application asks for.
    QString ownDid() { return m_app->container().read(ownDeviceProvider).state().did.value_or(QString()); }

    // Dialogs are entries of the navigator too, so this also waits for SessionAlertDialog and
    // DeleteUserDialog. It looks at the navigator's state alone; a test that needs a certain item
    // on the page waits for that item as well.
    bool waitForPage(const QString &name)
    {
        return m_app->waitUntil([&] { return top() == name; });
    }
    // The home view is not an entry of the navigator: home means an empty stack, which is why it
    // is not waited for by name.
    bool atHome()
    {
        return m_app->waitUntil([&] { return navigator().state().entries.isEmpty(); });
    }
    // Looks for the text anywhere on the screen, not in a toast in particular. It has to wait,
    // since many of these messages appear only when the cloud's answer is in.
    bool toast(const QString &text)
    {
        return m_app->waitUntil([&] { return m_app->showsText(text); });
    }
    // A missing item gives an empty string rather than a crash, so a comparison with the expected
    // text fails with a readable message. To tell an absent item from an empty one, tests ask
    // m_app->item() instead.
    QString text(const QString &objectName)
    {
        QObject *found = m_app->find(objectName);
        return found ? found->property("text").toString() : QString();
    }

    // Clicks into a field and replaces what it holds by typing.
    void type(const QString &field, const QString &value)
    {
        // A failing QVERIFY leaves this helper but not the test that called it. The test is marked
        // as failed all the same, and the lines after the call still run.
        QVERIFY(m_app->click(field));
        // Selecting everything before deleting makes the helper independent of what the field
        // held, such as a prefilled nickname or an earlier wrong password.
        m_app->pressKey(Qt::Key_A, Qt::ControlModifier);
        m_app->pressKey(Qt::Key_Delete);
        m_app->typeText(value);
        // The comparison is exact, blanks included. Typing " 小青 " must leave both blanks in the
        // field, so any trimming a form does has to happen when it is submitted, not while typing.
        QCOMPARE(text(field), value);
    }

    // The state a device row shows (在线 or 离线), read from the view data behind the row rather than
    // from its label. It is empty while there is no such row, so callers can poll it before the
    // row exists.
    QString rowState(const QString &alias) const
    {
        // Rows are found by alias, so two devices listed under the same alias could not be told
        // apart here. The tests give each device they add its own.
        QQuickItem *row = m_app->item(QStringLiteral("deviceRow_") + alias);
        return row ? row->property("row").value<DeviceRowView>().stateText : QString();
    }

    // Counts what the fake cloud has received since the last clearRequests(), comparing the path
    // alone without the query. A count of zero means something only when the list was cleared
    // before the action under test.
    int requestsTo(const QString &path)
    {
        return int(std::count_if(m_cloud->requests().cbegin(), m_cloud->requests().cend(),
                                 [&path](const FakeCloud::Request &r) { return r.path == path; }));
    }

    // Signed in through the sign-in page, from the header's name.
    void signInThroughThePage()
    {
        // Expects a signed-out session with no page open, because the header's name leads to the
        // sign-in page only then. Callers either check isLogined() first or follow a test that has
        // signed out.
        QVERIFY(atHome());
        QVERIFY(m_app->click(QStringLiteral("headerName")));
        QVERIFY(waitForPage(QStringLiteral("LoginPage")));
        type(QStringLiteral("loginMobileInput"), kMobile);
        type(QStringLiteral("loginPasswordInput"), kPassword);
        QVERIFY(m_app->click(QStringLiteral("loginSubmit")));
        QVERIFY(atHome());
        QVERIFY(session().isLogined());
        // Signing in sets off further requests. Waiting them out here keeps them from landing in
        // the counts of a test that clears the list next.
        test::drainCloudRequests(m_app->container());
    }

    // Signs out through the session provider instead of the profile page, so it works from any
    // page and also when nobody is signed in. The tests use it to reach a known start, not to
    // check signing out.
    void signOutQuietly()
    {
        if (session().isLogined())
            await(session().logout());
        // The pages are closed after the session has ended, so whatever signing out left open goes
        // as well, and the check below sees the home view.
        navigator().popToRoot();
        QVERIFY(atHome());
    }

    // Needs a signed-in session and the home view: signed out, the same tap on mineUserTap opens
    // the sign-in page, and the wait for UserInfoPage would run out.
    void openProfile()
    {
        QVERIFY(m_app->click(QStringLiteral("headerAvatar")));
        QVERIFY(waitForPage(QStringLiteral("MineTab")));
        QVERIFY(m_app->click(QStringLiteral("mineUserTap")));
        QVERIFY(waitForPage(QStringLiteral("UserInfoPage")));
    }

    // The avatar item shows the picture of `colour` in a circle: its middle
    // is the picture, its corners are not.
    bool showsRound(const QString &name, QRgb colour)
    {
        QQuickItem *item = m_app->item(name);
        if (!item)
            return false;
        // Reads the pixels really drawn, because the clipping to a circle cannot be seen from the
        // item's properties.
        const QImage shot = m_app->window()->grabWindow();
        // The grabbed image is measured in device pixels and the items in logical ones. With a
        // ratio of 2, a window 1000 wide gives a shot 2000 wide, and the scene point (30, 40) is
        // read at pixel (60, 80).
        const qreal scale = qreal(shot.width()) / m_app->window()->width();
        // The three channel differences are added up and must stay below 24, which leaves room for
        // scaling and colour rounding. Against dark blue (0, 0, 128), a pixel (4, 4, 136) differs
        // by 16 and counts as near, while white differs by 637 and does not.
        const auto near = [&](qreal x, qreal y) {
            const QPointF at = item->mapToScene({x, y}) * scale;
            const QRgb p = shot.pixel(at.toPoint());
            return qAbs(qRed(p) - qRed(colour)) + qAbs(qGreen(p) - qGreen(colour)) + qAbs(qBlue(p) - qBlue(colour)) <
                24;
        };
        // The corners are tested two pixels in from each edge; w - 3 mirrors 2, as the last pixel
        // is w - 1. In an item 64 wide the point (2, 2) lies about 42 from the middle, outside the
        // circle's radius of 32, so a picture drawn square would show its colour there and fail.
        const qreal w = item->width();
        const qreal h = item->height();
        return near(w / 2, h / 2) && !near(2, 2) && !near(w - 3, 2) && !near(2, h - 3) && !near(w - 3, h - 3);
    }

private slots:
    // The order matters: the fake cloud comes first because the accounts, the token and the client
    // configuration are taken from it, and the application last because it starts at once with the
    // stored session.
    void initTestCase()
    {
        // One tick of the code countdown takes 15 ms instead of its usual interval, so the run
        // from 59 down to 1 is over in about a second. The labels shown stay the same, and those
        // are what registerWithACode compares.
        SmsCodeForm::setTickInterval(std::chrono::milliseconds(15));
        CloudApiConfig config = buildCloudApiConfig();
        // Changed before the fake cloud is built, which takes the configuration in its
        // constructor.
        config.inactivityTimeout = std::chrono::milliseconds(1500);
        m_cloud = std::make_unique<FakeCloud>(config);
        // The nickname and the 7 points are looked for again on the mine page, as 小青 and 传输积分：7.
        m_userId = m_cloud->addUser(kMobile, kPassword, Account{QStringLiteral("小青"), QString(), kMobile, 7});
        // The application starts with the stored session of another account,
        // with one more device (aStartWithAStoredSessionAsksOnceEach).
        const Account starter{QStringLiteral("启动"), QString(), kStartMobile, 0};
        m_startUserId = m_cloud->addUser(kStartMobile, QStringLiteral("pw-start-55"), starter);
        // With this second device the stored account has one device conversation besides the
        // all-devices one, so the first test can count the history requests of each on its own.
        m_cloud->addDevice(CloudDevice{0, QStringLiteral("uuid-start-other"), kStartOtherDid,
                                       QStringLiteral("127.0.0.1"), QStringLiteral("2.0"), 9, true,
                                       QStringLiteral("fp-start-other"), QStringLiteral("书房"),
                                       QStringLiteral("Linux"), QStringLiteral("desktop"), QString(), m_startUserId});
        // The token is one the fake cloud issued for this account, so the stored session passes
        // its check. The time is given in milliseconds: 3600 * 1000 is one hour ahead.
        const Token token{m_startUserId, m_cloud->issueToken(m_startUserId), QStringLiteral("r"),
                          QDateTime::currentMSecsSinceEpoch() + 3600 * 1000};
        // The override hands the application the fake cloud's client configuration in place of the
        // built-in one. The callback receives the settings store, where the token and the account
        // go in together: they make up the stored session that the first test expects to find
        // signed in.
        m_app = std::make_unique<test::QmlApp>(
            std::vector<Container::Override>{overrideWith(cloudApiConfigProvider, m_cloud->clientConfig())},
            [&](PersistenceService &store) {
                // This device, registered with that account before.
                m_cloud->addDevice(CloudDevice{0, QStringLiteral("uuid-start-self"), getDeviceId(),
                                               QStringLiteral("127.0.0.1"), QStringLiteral("2.0"), 53317, true,
                                               QString(), QStringLiteral("本机"), QStringLiteral("Linux"),
                                               QStringLiteral("desktop"), QString(), m_startUserId});
                store.setToken(token);
                store.setAccount(starter);
            });
        // Without a window or the connections tab no later test could work. A failure in
        // initTestCase makes Qt Test skip the test functions, so the cause is reported once, here.
        QVERIFY(m_app->window());
        QVERIFY(m_app->waitForItem(QStringLiteral("connectionsTab")));
    }
    void cleanupTestCase()
    {
        // Qt Test calls this even when initTestCase failed, possibly before the application
        // existed, hence the check.
        if (m_app)
            test::drainCloudRequests(m_app->container());
        // The application goes before the cloud it talks to, so that its shutdown does not meet a
        // server already gone.
        m_app.reset();
        m_cloud.reset();
    }
    // Runs after every test function and every data row, failed ones too. It closes the pages but
    // leaves the session as it is, which is why tests that need an account check isLogined()
    // themselves.
    void cleanup()
    {
        // Answers still on the way belong to the test that just ended; waited out here, they
        // cannot change the counts or the pages of the next one.
        test::drainCloudRequests(m_app->container());
        navigator().popToRoot();
    }

    // A start with a stored session asks the cloud once for each thing it
    // needs: the roster, the drives, the conversation with each listed
    // device and the all-devices conversation's newest page.
    void aStartWithAStoredSessionAsksOnceEach()
    {
        // The same function the application uses for its keys, fed with both dids, so the test
        // does not depend on how a key is put together.
        const QString otherKey = ImUtils::generateConversationKey(ownDid(), kStartOtherDid);
        // All conversations share one history path and differ in the chatSearchKey of the query.
        // requestsTo() would add them up, so the count is taken per key here.
        const auto history = [&](const QString &key) {
            return int(std::count_if(m_cloud->requests().cbegin(), m_cloud->requests().cend(),
                                     [&key](const FakeCloud::Request &r) {
                                         return r.path == QStringLiteral("/app-api/kvr/msg-history/page") &&
                                             r.query.queryItemValue(QStringLiteral("chatSearchKey")) == key;
                                     }));
        };
        // What a start asks for has been asked for, and answered.
        QVERIFY(m_app->waitUntil([&] {
            // Waits for at least one request of each kind, not for exactly one: a second request
            // may come later, and the exact counts are compared only after everything has been
            // answered.
            return session().isLogined() && history(otherKey) > 0 && history(QStringLiteral("all")) > 0 &&
                requestsTo(QStringLiteral("/app-api/kvr/user-pan/list")) > 0;
        }));
        QVERIFY(m_app->waitForItem(QStringLiteral("fileHelperPage")));
        test::drainCloudRequests(m_app->container());
        // The numbers are put aside before signing out, so nothing the sign-out does can alter
        // them, and compared after it, so a failed comparison still leaves the session signed out.
        const qint64 signedIn = session().getUserId();
        const int roster = requestsTo(QStringLiteral("/app-api/kvr/device/list"));
        const int drives = requestsTo(QStringLiteral("/app-api/kvr/user-pan/list"));
        const int other = history(otherKey);
        const int all = history(QStringLiteral("all"));
        // Signed out first: the tests after this one start signed out.
        signOutQuietly();
        QCOMPARE(signedIn, m_startUserId);
        QCOMPARE(roster, 1);
        QCOMPARE(drives, 1);
        QCOMPARE(other, 1);
        QCOMPARE(all, 1);
    }

    void localChecksOfTheCodeForms_data()
    {
        // Each text goes through both checks, so one row shows where the two rules part: a mobile
        // number needs exactly eleven characters, a password six to twenty, and neither may
        // consist of blanks alone.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("mobile");
        QTest::addColumn<bool>("password");
        QTest::newRow("eleven digits") << "13900000002" << true << true;
        // The blank counts as a character: with it the text is twelve long, too many for a number
        // but fine for a password. The checks do not trim before they measure.
        QTest::newRow("eleven with a blank before") << " 13900000002" << false << true;
        QTest::newRow("eleven blanks") << QString(11, QLatin1Char(' ')) << false << false;
        // The local check looks at the length, not at the digits, so a letter passes; refusing
        // such a number is left to the cloud.
        QTest::newRow("eleven, not all digits") << "1390000000a" << true << true;
        QTest::newRow("six blanks") << QString(6, QLatin1Char(' ')) << false << false;
        // Two blanks and four letters make six characters, the shortest password accepted. Were
        // the blanks trimmed first, four would be left and the row would fail.
        QTest::newRow("four letters after two blanks") << "  abcd" << false << true;
        QTest::newRow("five") << "abcde" << false << false;
        // This row and the next hold the upper limit from both sides: 20 is accepted, 21 is not.
        // "abcde" above does the same for the lower limit with five characters, one short.
        QTest::newRow("twenty") << QString(20, QLatin1Char('x')) << false << true;
        QTest::newRow("twenty-one") << QString(21, QLatin1Char('x')) << false << false;
    }
    void localChecksOfTheCodeForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, mobile);
        QFETCH(bool, password);
        // Both checks are static, so no form and no page is needed to test them.
        QCOMPARE(SmsCodeForm::acceptableMobile(text), mobile);
        QCOMPARE(SmsCodeForm::acceptablePassword(text), password);
    }

    void registerWithACode()
    {
        const QString mobile = QStringLiteral("13900000002");
        QVERIFY(m_app->click(QStringLiteral("headerName")));
        QVERIFY(waitForPage(QStringLiteral("LoginPage")));
        QVERIFY(m_app->click(QStringLiteral("loginRegister")));
        QVERIFY(waitForPage(QStringLiteral("RegisterPage")));

        // A number that is not eleven characters sends nothing.
        m_cloud->clearRequests();
        type(QStringLiteral("registerMobileInput"), QStringLiteral("1390000"));
        // Seven characters were typed. The list was cleared just before, so the zero below shows
        // that the tap was refused in the form itself, without asking the cloud.
        QVERIFY(m_app->click(QStringLiteral("registerCodeLink")));
        QVERIFY(toast(QStringLiteral("手机号格式不对")));
        QCOMPARE(requestsTo(QStringLiteral("/app-api/member/auth/send-sms-code")), 0);

        // The link counts 59 seconds down from the moment the code was sent.
        type(QStringLiteral("registerMobileInput"), mobile);
        // Watching the link's own text change is what catches every value of the countdown;
        // polling at a 15 ms tick could miss some.
        QObject *link = m_app->find(QStringLiteral("registerCodeLink"));
        QStringList shown;
        // Connected by name because the signal belongs to a QML item whose C++ type is not at hand
        // here. noteLinkText() takes the text from sender() and so needs no argument.
        connect(link, SIGNAL(textChanged(QString)), this, SLOT(noteLinkText()));
        // Recording starts before the tap, so the first value, 59s, is caught as well.
        m_linkTexts = &shown;
        QVERIFY(m_app->click(QStringLiteral("registerCodeLink")));
        QVERIFY(toast(QStringLiteral("验证码发送成功！")));
        // Taps while it counts neither ask again nor restart it.
        QVERIFY(m_app->click(QStringLiteral("registerCodeLink")));
        // By now the link has left this text for the countdown, so seeing it again means the
        // countdown has run to its end.
        QVERIFY(m_app->waitUntil([&] { return link->property("text").toString() == QStringLiteral("发送验证码"); }));
        // Recording stops before the list goes out of scope. The connection stays, and with a null
        // pointer the slot ignores any later change of the text.
        m_linkTexts = nullptr;
        // The full sequence has 60 entries: 59s down to 1s and then the link's own text. A missing
        // or repeated tick would break the match, and so would a restart by the second tap, which
        // would show 59s again.
        QStringList expected;
        for (int left = 59; left >= 1; --left)
            expected << QString::number(left) + QLatin1Char('s');
        expected << QStringLiteral("发送验证码");
        QCOMPARE(shown, expected);
        QCOMPARE(requestsTo(QStringLiteral("/app-api/member/auth/send-sms-code")), 1);
        // last() gives the latest request to that path; the scene in its body tells the cloud what
        // the code is for, here signing in, which also registers a new number.
        QCOMPARE(QJsonDocument::fromJson(m_cloud->last(QStringLiteral("/app-api/member/auth/send-sms-code")).body)
                     .object()
                     .value(QStringLiteral("scene"))
                     .toInt(),
                 FakeCloud::kLoginScene);

        // The password is checked before anything is sent; a wrong code is the cloud's refusal.
        type(QStringLiteral("registerCodeInput"), QStringLiteral("000000"));
        type(QStringLiteral("registerPasswordInput"), QStringLiteral("12345"));
        // The code is wrong as well at this point, yet the message is about the password: five
        // characters, one below the limit, stop the form before the cloud can judge the code.
        QVERIFY(m_app->click(QStringLiteral("registerSubmit")));
        QVERIFY(toast(QStringLiteral("密码不符合规范，密码长度需要在6-20位以内")));
        QCOMPARE(requestsTo(QStringLiteral("/app-api/member/auth/sms-login")), 0);
        type(QStringLiteral("registerPasswordInput"), QStringLiteral("secret-1"));
        QVERIFY(m_app->click(QStringLiteral("registerSubmit")));
        QVERIFY(toast(QStringLiteral("验证码不正确")));
        // A refused code must leave the page open with its fields, since the next step corrects
        // just the code and submits again.
        QCOMPARE(top(), QStringLiteral("RegisterPage"));

        // The right code registers, signs in and returns to the home page.
        type(QStringLiteral("registerCodeInput"), m_cloud->smsCode(mobile, 1));
        QVERIFY(m_app->click(QStringLiteral("registerSubmit")));
        QVERIFY(toast(QStringLiteral("注册成功！")));
        QVERIFY(atHome());
        QVERIFY(m_app->waitUntil([&] { return session().isLogined(); }));
        // The new account has no nickname of its own yet; the name shown ends in the last four
        // digits of 13900000002. It is waited for because the profile can arrive after the page
        // has closed.
        QVERIFY(m_app->waitUntil([&] { return text(QStringLiteral("headerName")) == QStringLiteral("用户0002"); }));
        // The next test opens the sign-in page from the header's name, which needs a signed-out
        // session.
        signOutQuietly();
    }

    void passwordResetReturnsToTheSignInPage()
    {
        QVERIFY(m_app->click(QStringLiteral("headerName")));
        QVERIFY(waitForPage(QStringLiteral("LoginPage")));
        QVERIFY(m_app->click(QStringLiteral("loginForgotPassword")));
        QVERIFY(waitForPage(QStringLiteral("ForgetPasswordPage")));
        QVERIFY(m_app->showsText(QStringLiteral("新密码")));
        type(QStringLiteral("resetMobileInput"), kMobile);
        QVERIFY(m_app->click(QStringLiteral("resetCodeLink")));
        // The code is asked for the reset scene: the cloud refuses any other here.
        QVERIFY(toast(QStringLiteral("验证码发送成功！")));
        QCOMPARE(QJsonDocument::fromJson(m_cloud->last(QStringLiteral("/app-api/member/auth/send-sms-code")).body)
                     .object()
                     .value(QStringLiteral("scene"))
                     .toInt(),
                 FakeCloud::kResetPasswordScene);
        type(QStringLiteral("resetCodeInput"), m_cloud->smsCode(kMobile, FakeCloud::kResetPasswordScene));
        // The "new" password is the one the account already has, so the reset goes its full way
        // while later tests can still sign in with kPassword.
        type(QStringLiteral("resetPasswordInput"), kPassword);
        QVERIFY(m_app->click(QStringLiteral("resetSubmit")));
        QVERIFY(toast(QStringLiteral("重置成功，请登录")));
        // A reset ends on the sign-in page, not at home: it changes the password but does not sign
        // the user in.
        QVERIFY(waitForPage(QStringLiteral("LoginPage")));
    }

    void signInWithAWrongPasswordThenTheRightOne()
    {
        QVERIFY(m_app->click(QStringLiteral("headerName")));
        QVERIFY(waitForPage(QStringLiteral("LoginPage")));
        QCOMPARE(m_app->find(QStringLiteral("loginPasswordInput"))->property("echoMode").toInt(),
                 2 /* TextInput.Password */);
        type(QStringLiteral("loginMobileInput"), kMobile);
        type(QStringLiteral("loginPasswordInput"), QStringLiteral("wrong-one"));
        QVERIFY(m_app->click(QStringLiteral("loginSubmit")));
        QVERIFY(toast(QStringLiteral("账号或密码不正确")));
        // After a refusal the page stays, keeps the number and leaves the session signed out, so
        // only the password has to be typed again below.
        QCOMPARE(top(), QStringLiteral("LoginPage"));
        QCOMPARE(text(QStringLiteral("loginMobileInput")), kMobile);
        QVERIFY(!session().isLogined());

        type(QStringLiteral("loginPasswordInput"), kPassword);
        QVERIFY(m_app->click(QStringLiteral("loginSubmit")));
        QVERIFY(atHome());
        QVERIFY(session().isLogined());
        QVERIFY(m_app->waitUntil([&] { return text(QStringLiteral("headerName")) == QStringLiteral("小青"); }));
    }

    void mineTabAndDeviceInformation()
    {
        // In a full run the test before this one has signed in already. The check lets this test
        // run on its own too, and keeps the helper from being called while signed in, where it
        // would fail.
        if (!session().isLogined())
            signInThroughThePage();
        QVERIFY(m_app->click(QStringLiteral("headerAvatar")));
        QVERIFY(waitForPage(QStringLiteral("MineTab")));
        QCOMPARE(text(QStringLiteral("mineName")), QStringLiteral("小青"));
        QCOMPARE(text(QStringLiteral("mineUserId")), QStringLiteral("@") + QString::number(m_userId));
        QCOMPARE(text(QStringLiteral("minePoints")), QStringLiteral("传输积分：7"));

        QVERIFY(m_app->click(QStringLiteral("mineDeviceInfo")));
        QVERIFY(waitForPage(QStringLiteral("DeviceInfoPage")));
        // A copy of the device's state from before the alias is changed below; its alias is used
        // at the end to put the setting back.
        const Device own = m_app->container().read(deviceFullInfoProvider).state();
        QCOMPARE(text(QStringLiteral("deviceInfoNameRowValue")), own.alias);
        QCOMPARE(text(QStringLiteral("deviceInfoIdRowValue")), ownDid());
        // The model is optional; without one the row is expected to be empty.
        QCOMPARE(text(QStringLiteral("deviceInfoModelValue")), own.deviceModel.value_or(QString()));
        // The id shows whole, and a drag across it selects all of it.
        QQuickItem *id = m_app->item(QStringLiteral("deviceInfoIdRowValue"));
        // A click once the page is in place (it puts the cursor in the id).
        QVERIFY(m_app->click(QStringLiteral("deviceInfoIdRowValue")));
        QVERIFY(!id->property("truncated").toBool());
        // Half a pixel is allowed for rounding in the text layout. Together with the check of
        // truncated this shows that the id is neither cut short nor runs over its item.
        QVERIFY(id->property("contentWidth").toReal() <= id->width() + 0.5);
        QVERIFY(id->property("contentHeight").toReal() <= id->height() + 0.5);
        // The drag goes from just inside the top left corner to just inside the bottom right one,
        // so it also covers an id that wraps to more than one line. The move to the middle makes
        // it a drag with steps in between, as a hand would do it, rather than one jump.
        QTest::mousePress(m_app->window(), Qt::LeftButton, {}, id->mapToScene({1, 1}).toPoint());
        QTest::mouseMove(m_app->window(), id->mapToScene({id->width() / 2, id->height() / 2}).toPoint());
        QTest::mouseMove(m_app->window(), id->mapToScene({id->width() - 1, id->height() - 1}).toPoint());
        QTest::mouseRelease(m_app->window(), Qt::LeftButton, {},
                            id->mapToScene({id->width() - 1, id->height() - 1}).toPoint());
        QCOMPARE(id->property("selectedText").toString(), ownDid());
        // A new alias shows when the page comes back.
        QVERIFY(m_app->click(QStringLiteral("deviceInfoName")));
        QVERIFY(waitForPage(QStringLiteral("ChangeNamePage")));
        // The page opens with the current alias in the field. The new one is set through the
        // settings instead of being typed, so what is tested is that the device page follows the
        // setting.
        QCOMPARE(text(QStringLiteral("changeNameField")), own.alias);
        m_app->container().read(settingsProvider).setAlias(QStringLiteral("书房主机"));
        navigator().pop();
        QVERIFY(waitForPage(QStringLiteral("DeviceInfoPage")));
        QVERIFY(m_app->waitUntil(
            [&] { return text(QStringLiteral("deviceInfoNameRowValue")) == QStringLiteral("书房主机"); }));
        // Puts the alias back, so later tests find the device under the name it started with.
        m_app->container().read(settingsProvider).setAlias(own.alias);
    }

    void signedOutMineTabLeadsToTheSignInPage()
    {
        // Cleared explicitly, as the tests before this one leave the account signed in.
        signOutQuietly();
        QVERIFY(m_app->click(QStringLiteral("headerAvatar")));
        QVERIFY(waitForPage(QStringLiteral("MineTab")));
        QCOMPARE(text(QStringLiteral("mineName")), QStringLiteral("未登录，点我登录"));
        // The id and the points must be absent as items, not merely empty, so item() is asked
        // instead of text(), which could not tell the two apart.
        QVERIFY(!m_app->item(QStringLiteral("mineUserId")));
        QVERIFY(!m_app->item(QStringLiteral("minePoints")));
        QVERIFY(m_app->click(QStringLiteral("mineUserTap")));
        QVERIFY(waitForPage(QStringLiteral("LoginPage")));
        type(QStringLiteral("loginMobileInput"), kMobile);
        type(QStringLiteral("loginPasswordInput"), kPassword);
        QVERIFY(m_app->click(QStringLiteral("loginSubmit")));
        // Only the sign-in page closes; the mine page shows the account.
        QVERIFY(waitForPage(QStringLiteral("MineTab")));
        QVERIFY(m_app->waitUntil([&] { return text(QStringLiteral("mineName")) == QStringLiteral("小青"); }));
    }

    void changeNicknameAndAvatar()
    {
        if (!session().isLogined())
            signInThroughThePage();
        openProfile();
        QCOMPARE(text(QStringLiteral("userInfoIdValue")), QStringLiteral("@") + QString::number(m_userId));

        QVERIFY(m_app->click(QStringLiteral("userInfoNickname")));
        QVERIFY(waitForPage(QStringLiteral("ChangeNickNamePage")));
        QCOMPARE(text(QStringLiteral("changeNickNameFieldInput")), QStringLiteral("小青"));
        // Unchanged but for blanks: nothing is sent, back to the home page.
        m_cloud->clearRequests();
        // Trimmed, the text equals the current nickname, so there is nothing to save. The zero
        // below shows that no update was sent.
        type(QStringLiteral("changeNickNameFieldInput"), QStringLiteral(" 小青 "));
        QVERIFY(m_app->click(QStringLiteral("changeNickNameSave")));
        QVERIFY(atHome());
        QCOMPARE(requestsTo(QStringLiteral("/app-api/member/user/update")), 0);

        // The unchanged save led to the home view, so the profile has to be opened anew. A real
        // save, just below, returns to the profile instead.
        openProfile();
        QVERIFY(m_app->click(QStringLiteral("userInfoNickname")));
        QVERIFY(waitForPage(QStringLiteral("ChangeNickNamePage")));
        // The blanks around the new name are dropped on saving: the cloud must hold 青禾 without
        // them. The tests that follow find the account under this name.
        type(QStringLiteral("changeNickNameFieldInput"), QStringLiteral(" 青禾 "));
        QVERIFY(m_app->click(QStringLiteral("changeNickNameSave")));
        QVERIFY(toast(QStringLiteral("保存昵称成功！")));
        QVERIFY(waitForPage(QStringLiteral("UserInfoPage")));
        QVERIFY(m_app->showsText(QStringLiteral("青禾")));
        QCOMPARE(m_cloud->profile(m_userId)->nickname, QStringLiteral("青禾"));
        // The header lies under the open pages and must already show the new name, which means it
        // follows the session and not a later reload.
        QCOMPARE(text(QStringLiteral("headerName")), QStringLiteral("青禾"));

        // The avatar: the picked image is uploaded and becomes the account's.
        const QString picture = QDir::temp().filePath(QStringLiteral("avatar.png"));
        // A real image file is needed because the upload reads it from disk. Its content does not
        // matter, as this test looks at the address the account gets, not at the picture.
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QVERIFY(image.save(picture));
        // Tapping the row opens the file dialog for one image; cancelled, nothing happens.
        m_cloud->clearRequests();
        QVERIFY(m_app->click(QStringLiteral("userInfoAvatar")));
        QObject *dialog = m_app->find(QStringLiteral("avatarFileDialog"));
        QVERIFY(dialog);
        QVERIFY(m_app->waitUntil([&] { return dialog->property("visible").toBool(); }));
        QCOMPARE(dialog->property("nameFilters").toStringList(),
                 QStringList{QStringLiteral("头像图片 (*.jpg *.png *.jpeg)")});
        // Cancels the dialog by calling its own reject, so the test does not depend on how the
        // dialog looks or where its buttons are.
        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        QVERIFY(m_app->waitUntil([&] { return !dialog->property("visible").toBool(); }));
        // There is no event to wait for when nothing is supposed to happen. The pause gives a
        // wrongly sent request time to reach the fake cloud before the list is checked.
        QTest::qWait(200);
        QVERIFY(m_cloud->requests().isEmpty());

        // The picked image (handed over as the dialog does) is uploaded and
        // becomes the account's avatar.
        AccountActions actions(m_app->container());
        // Called with a local file address, the form in which a file dialog hands over its choice;
        // the upload and the profile update then run as they would after a real pick.
        actions.changeAvatar(QUrl::fromLocalFile(picture));
        QVERIFY(toast(QStringLiteral("头像更新成功")));
        const QString address = QStringLiteral("https://files.test.invalid/avatar.png");
        // The new address has to arrive in both places: the profile the cloud keeps and the
        // account the running session holds.
        QCOMPARE(m_cloud->profile(m_userId)->avatar, address);
        QCOMPARE(session().state().account->avatar, address);
        // That address cannot be reached here: the default picture stands in.
        QObject *avatar = m_app->find(QStringLiteral("headerAvatar"));
        // Names under .invalid are reserved and do not resolve, so loading fails for certain. The
        // longer wait leaves time for that lookup to give up.
        QVERIFY(
            m_app->waitUntil([&] { return avatar->property("shows").toString() == QStringLiteral("default"); }, 10000));

        // A failed upload is told and changes nothing.
        m_cloud->failNext(FakeCloud::Fault::http500, QStringLiteral("/app-api/infra/file/upload"));
        actions.changeAvatar(QUrl::fromLocalFile(picture));
        // Only the start of the message is compared, as the reason for the failure follows it.
        QVERIFY(m_app->waitUntil([&] {
            const QStringList texts = m_app->visibleTexts();
            return std::any_of(texts.cbegin(), texts.cend(),
                               [](const QString &t) { return t.startsWith(QStringLiteral("头像上传失败：")); });
        }));
        QCOMPARE(m_cloud->profile(m_userId)->avatar, address);
        QCOMPARE(session().state().account->avatar, address);
    }

    // An avatar that can be fetched shows, and what was fetched is kept on disk.
    void avatarImagesAreCachedOnDisk()
    {
        if (!session().isLogined())
            signInThroughThePage();
        // One plain colour, so every pixel of the picture can serve as the reference and
        // showsRound() can tell picture from background.
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
        // A small HTTP server inside the test, on a free port. It stands apart from the fake cloud
        // because its own count of served pictures is what shows whether the header fetched more
        // than once.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int served = 0;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                // The blank line ends the headers, and a picture request has no body after it, so
                // this is the point to answer. Data without that blank line gets no answer.
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                ++served;
                // max-age lets the client keep the picture, which the look into the cache folder
                // at the end relies on. The length is given exactly, so the client knows when the
                // picture is complete.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: max-age=3600\r\n"
                              "Connection: close\r\nContent-Length: " +
                              QByteArray::number(png.size()) + "\r\n\r\n" + png);
                // disconnectFromHost() first writes out what is still queued and then closes, so
                // the picture is not cut off.
                socket->disconnectFromHost();
            });
        });
        // A profile change: the cloud and the stored profile hold it (the
        // mine page reads both again).
        QCOMPARE(await(KvrApi::updateUser(std::nullopt,
                                          QStringLiteral("http://127.0.0.1:%1/me.png").arg(server.serverPort())))
                     .code,
                 0);
        QObject *avatar = m_app->find(QStringLiteral("headerAvatar"));
        QVERIFY(m_app->waitUntil([&] { return avatar->property("shows").toString() == QStringLiteral("image"); }));
        // Checked before the mine page opens, so the one request counted is the header's.
        QCOMPARE(served, 1);
        // Clipped to a circle, in the header and on the mine page.
        QVERIFY(m_app->waitUntil([&] { return showsRound(QStringLiteral("headerAvatar"), image.pixel(0, 0)); }));
        QVERIFY(m_app->click(QStringLiteral("headerAvatar")));
        QVERIFY(waitForPage(QStringLiteral("MineTab")));
        QVERIFY(m_app->waitUntil([&] { return showsRound(QStringLiteral("mineAvatar"), image.pixel(0, 0)); }));
        // Closed before the cache is looked at; the last check asks only that the folder, with its
        // subfolders, holds at least one file.
        navigator().popToRoot();
        QDirIterator files(CachedNetworkImages::cacheFolder(), QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(files.hasNext());
    }

    // Signed out, the right pane shows what a signed-out start shows: the
    // all-devices conversation, not an empty pane.
    void signOutFromTheProfile()
    {
        if (!session().isLogined())
            signInThroughThePage();
        openProfile();
        // Here the button on the profile page is used, since this test is about what the user sees
        // after signing out; signOutQuietly() would go round that page.
        QVERIFY(m_app->click(QStringLiteral("userInfoSignOut")));
        QVERIFY(atHome());
        QVERIFY(!session().isLogined());
        QCOMPARE(text(QStringLiteral("headerName")), QStringLiteral("未登录，点我登录"));
        QVERIFY(m_app->waitForItem(QStringLiteral("fileHelperPage")));
        QVERIFY(
            m_app->waitUntil([&] { return text(QStringLiteral("fileHelperTitle")) == QStringLiteral("全部设备"); }));
        // The placeholder of an empty pane must not exist, besides the all-devices conversation
        // being there.
        QVERIFY(!m_app->item(QStringLiteral("noMessageText")));
    }

    // Each request once: the first sign-in of an account asks for its
    // all-devices history once, the list's refresh re-checks the session and
    // fetches the drives, the cloud settings and the roster once each
    // without registering this device again, and opening 我的 registers
    // nothing again either.
    void eachRequestOnce()
    {
        signOutQuietly();
        // An account that has not been signed in on this device before, so no history of it can be
        // known locally and its first sign-in has to ask the cloud.
        const QString mobile = QStringLiteral("13800000077");
        const QString password = QStringLiteral("pw-first-77");
        const qint64 first = m_cloud->addUser(mobile, password, Account{QStringLiteral("初次"), QString(), mobile, 0});
        m_cloud->content().addMessage(first, QStringLiteral("first-all-1"), QStringLiteral("all"),
                                      QStringLiteral("初次的话"), QDateTime::currentMSecsSinceEpoch() - 5000);
        // Cleared after the sign-out and after the account was filled, so the counts below cover
        // the sign-in alone.
        m_cloud->clearRequests();
        QVERIFY(m_app->click(QStringLiteral("headerName")));
        QVERIFY(waitForPage(QStringLiteral("LoginPage")));
        type(QStringLiteral("loginMobileInput"), mobile);
        type(QStringLiteral("loginPasswordInput"), password);
        QVERIFY(m_app->click(QStringLiteral("loginSubmit")));
        QVERIFY(atHome());
        // The text on the screen proves that the history was not only asked for but also stored
        // and shown.
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("初次的话")); }));
        test::drainCloudRequests(m_app->container());
        const auto historyOf = [&](const QString &key) {
            return std::count_if(m_cloud->requests().cbegin(), m_cloud->requests().cend(),
                                 [&key](const FakeCloud::Request &r) {
                                     return r.path == QStringLiteral("/app-api/kvr/msg-history/page") &&
                                         r.query.queryItemValue(QStringLiteral("chatSearchKey")) == key;
                                 });
        };
        QCOMPARE(historyOf(QStringLiteral("all")), 1);
        QCOMPARE(requestsTo(QStringLiteral("/app-api/kvr/device/register")), 1);

        // Every path at most once, the history at most once per conversation.
        const auto onceEach = [&]() -> QString {
            // The key is the path, a blank and the conversation key, which is empty for other
            // requests. Two history requests for "all" give the key "/app-api/kvr/msg-history/page
            // all" with the count 2, reported as that key followed by x2, while one request each
            // for two conversations gives two keys of count 1.
            QMap<QString, int> seen;
            for (const FakeCloud::Request &r : m_cloud->requests())
                ++seen[r.path + QLatin1Char(' ') + r.query.queryItemValue(QStringLiteral("chatSearchKey"))];
            QStringList twice;
            for (auto it = seen.cbegin(); it != seen.cend(); ++it)
                if (it.value() > 1)
                    twice << it.key() + QLatin1Char('x') + QString::number(it.value());
            return twice.join(QLatin1String(", "));
        };
        m_cloud->clearRequests();
        QVERIFY(m_app->click(QStringLiteral("headerRefresh")));
        // First wait until the refresh has reached the roster, then until everything is answered.
        // Draining right after the click could find nothing on the way yet and end too early.
        QVERIFY(m_app->waitUntil([&] { return requestsTo(QStringLiteral("/app-api/kvr/device/list")) > 0; }));
        test::drainCloudRequests(m_app->container());
        // These five must come exactly once. onceEach() below covers what they do not: any other
        // path that was asked for twice.
        for (const char *path :
             {"/app-api/kvr/device/check-device-valid", "/app-api/member/user/get", "/app-api/kvr/device/list",
              "/app-api/kvr/user-pan/list", "/app-api/kvr/user-config/get"})
            QVERIFY2(requestsTo(QString::fromLatin1(path)) == 1, path);
        QCOMPARE(requestsTo(QStringLiteral("/app-api/kvr/device/register")), 0);
        QVERIFY2(onceEach().isEmpty(), qPrintable(onceEach()));

        m_cloud->clearRequests();
        QVERIFY(m_app->click(QStringLiteral("headerAvatar")));
        QVERIFY(waitForPage(QStringLiteral("MineTab")));
        QVERIFY(m_app->waitUntil([&] { return requestsTo(QStringLiteral("/app-api/kvr/device/list")) > 0; }));
        test::drainCloudRequests(m_app->container());
        QCOMPARE(requestsTo(QStringLiteral("/app-api/kvr/device/register")), 0);
        QVERIFY2(onceEach().isEmpty(), qPrintable(onceEach()));
        navigator().popToRoot();
        // The next test signs in through the page without checking the session first, so it has to
        // find it signed out.
        signOutQuietly();
    }

    void kickedOffDeviceShowsItsAlertAndSignsInAgain()
    {
        signInThroughThePage();
        // Another device of the account removes this one.
        QCOMPARE(await(KvrApi::kickOffDevice(ownDid())).code, 0);
        // The mine page checks the session when it is shown.
        QVERIFY(m_app->click(QStringLiteral("headerAvatar")));
        // The check of the session runs once the mine page is shown. The kick-off went straight to
        // the cloud's interface, so until then the application knew nothing of it.
        QVERIFY(waitForPage(QStringLiteral("SessionAlertDialog")));
        // The session ends before the user answers the alert, and the page under it has already
        // changed; the alert only offers to sign in again.
        QVERIFY(!session().isLogined());
        QCOMPARE(text(QStringLiteral("sessionAlertText")), QStringLiteral("设备被踢出，已退出登录"));
        QCOMPARE(text(QStringLiteral("mineName")), QStringLiteral("未登录，点我登录"));
        QVERIFY(m_app->click(QStringLiteral("sessionAlertConfirm")));
        QVERIFY(waitForPage(QStringLiteral("LoginPage")));
        type(QStringLiteral("loginMobileInput"), kMobile);
        type(QStringLiteral("loginPasswordInput"), kPassword);
        QVERIFY(m_app->click(QStringLiteral("loginSubmit")));
        // Back to the mine page, not home: the sign-in page was opened on top of it.
        QVERIFY(waitForPage(QStringLiteral("MineTab")));
        // The nickname saved in changeNicknameAndAvatar. This comparison depends on that test
        // having run earlier.
        QVERIFY(m_app->waitUntil([&] { return text(QStringLiteral("mineName")) == QStringLiteral("青禾"); }));
    }

    // A kick-off pushed while the profile is open: the page empties at once
    // under the alert, and "我知道了" leaves it with its back control.
    void profileEmptiesWhenThisDeviceIsKickedOff()
    {
        if (!session().isLogined())
            signInThroughThePage();
        openProfile();
        QVERIFY(m_app->showsText(QStringLiteral("用户ID")));
        // Given to the roster's notifier directly, the way a pushed kick-off arrives, without the
        // cloud being asked. The test before this one covers the other way, where the session
        // check finds out.
        m_app->container().read(cloudDeviceProvider).setDeviceKickOff(ownDid());
        QVERIFY(waitForPage(QStringLiteral("SessionAlertDialog")));
        // Checked without waiting: by the time the alert is up, the account's data must be gone
        // from the page under it.
        QVERIFY(!m_app->showsText(QStringLiteral("用户ID")));
        QVERIFY(!m_app->showsText(QStringLiteral("用户基本信息")));
        QVERIFY(m_app->click(QStringLiteral("sessionAlertClose")));
        QVERIFY(waitForPage(QStringLiteral("UserInfoPage")));
        // The emptied page must keep a working back control, or the user would be stuck on it once
        // the alert is closed.
        QVERIFY(m_app->click(QStringLiteral("userInfoBarBack")));
        QVERIFY(waitForPage(QStringLiteral("MineTab")));
        QCOMPARE(text(QStringLiteral("mineName")), QStringLiteral("未登录，点我登录"));
    }

    void signedInMyDevicesAndKickingOneOff()
    {
        if (!session().isLogined())
            signInThroughThePage();
        QVERIFY(m_app->waitForItem(QStringLiteral("sectionTitle_我的设备")));
        QVERIFY(m_app->item(QStringLiteral("fileHelperRow")));
        // No usable address and port 0: nothing on the local network can vouch for this device, so
        // its row comes from the cloud's roster alone.
        CloudDevice phone{0,
                          QStringLiteral("u-phone"),
                          QStringLiteral("sp_phone"),
                          QStringLiteral("-"),
                          QStringLiteral("2.1"),
                          0,
                          true,
                          QStringLiteral("EF:01"),
                          QStringLiteral("我的手机"),
                          QStringLiteral("Pixel"),
                          QStringLiteral("mobile"),
                          QStringLiteral("-"),
                          m_userId};
        // Added behind the application's back; it learns of the device with the refresh below.
        m_cloud->addDevice(phone);
        const QString phoneKey = ImUtils::generateConversationKey(ownDid(), phone.did);
        // Message times start a minute back and go up by one second each, so the three messages
        // sent here are 59, 58 and 57 seconds old. They keep a clear order and none lies in the
        // future.
        qint64 at = QDateTime::currentMSecsSinceEpoch() - 60000;
        m_cloud->content().addMessage(m_userId, QStringLiteral("phone-msg-1"), phoneKey, QStringLiteral("手机上的话"),
                                      at += 1000);
        QVERIFY(m_app->click(QStringLiteral("headerRefresh")));
        // Known only from the roster, the device is listed under its roster name.
        QQuickItem *row = m_app->waitForItem(QStringLiteral("deviceRow_我的手机"), 15000);
        // Stop here if the row never came, since its position is read next.
        QVERIFY(row);
        // A new row is placed in its section when the window next lays it out.
        QQuickItem *title = m_app->item(QStringLiteral("sectionTitle_我的设备"));
        QVERIFY(title);
        QVERIFY(
            m_app->waitUntil([&] { return title->mapToScene({}).y() + title->height() <= row->mapToScene({}).y(); }));
        // The phone belongs to the account, so it must not open a section for foreign devices.
        QVERIFY(!m_app->item(QStringLiteral("sectionTitle_外部设备")));
        // The roster fetch brought its cloud conversation up to date: the
        // last-message line is that conversation's preview.
        const auto subtitleOf = [this] {
            QQuickItem *phoneRow = m_app->item(QStringLiteral("deviceRow_我的手机"));
            QObject *line = phoneRow ? phoneRow->findChild<QObject *>(QStringLiteral("deviceRowSubtitle")) : nullptr;
            return line ? line->property("text").toString() : QStringLiteral("(no row)");
        };
        QVERIFY2(m_app->waitUntil([&] { return subtitleOf() == QStringLiteral("手机上的话"); }),
                 qPrintable(subtitleOf()));

        // Tapping it selects it and fetches what came since.
        m_cloud->content().addMessage(m_userId, QStringLiteral("phone-msg-2"), phoneKey, QStringLiteral("又一句"),
                                      at += 1000);
        // No refresh is called for this time: the second message can reach the row only because
        // choosing the device loads its conversation.
        QVERIFY(m_app->click(QStringLiteral("deviceRow_我的手机")));
        QVERIFY(m_app->waitUntil([&] {
            const auto chosen = m_app->container().read(pcUIStateProvider).state().currentChatDevice;
            return chosen && chosen->did == phone.did;
        }));
        QVERIFY2(m_app->waitUntil([&] { return subtitleOf() == QStringLiteral("又一句"); }), qPrintable(subtitleOf()));

        // The all-devices row previews the all-devices conversation once it is loaded.
        QQuickItem *helper = m_app->item(QStringLiteral("fileHelperRow"));
        QCOMPARE(helper->property("preview").toString(), QStringLiteral("暂无消息"));
        m_cloud->content().addMessage(m_userId, QStringLiteral("all-msg-1"), QStringLiteral("all"),
                                      QStringLiteral("给全部设备"), at += 1000);
        await(m_app->container().read(imMsgProvider).refreshCloudMsgList(QStringLiteral("all")));
        // Looked up again at each try instead of reusing helper, as the item may have been
        // replaced in the meantime.
        QVERIFY(m_app->waitUntil([&] {
            return m_app->item(QStringLiteral("fileHelperRow"))->property("preview").toString() ==
                QStringLiteral("给全部设备");
        }));
        // The pointer from before the updates is renewed for the same reason before the row is
        // clicked.
        row = m_app->item(QStringLiteral("deviceRow_我的手机"));

        // A refusal is told and keeps the device.
        m_cloud->failNext(FakeCloud::Fault::code4016, QStringLiteral("/app-api/kvr/device/kickoff"));
        // The kick-off is in the row's context menu, opened with the right button.
        m_app->click(row, Qt::RightButton);
        QVERIFY(m_app->waitForItem(QStringLiteral("deviceRowMenu_kickDevice")));
        QVERIFY(!m_app->showsText(QStringLiteral("清空记录")));
        QVERIFY(m_app->click(QStringLiteral("deviceRowMenu_kickDevice")));
        QVERIFY(m_app->waitUntil([&] {
            const QStringList texts = m_app->visibleTexts();
            return std::any_of(texts.cbegin(), texts.cend(),
                               [](const QString &t) { return t.startsWith(QStringLiteral("踢出设备失败：")); });
        }));
        // The row may go only when the cloud has agreed, so after a refusal it is still there.
        QVERIFY(m_app->item(QStringLiteral("deviceRow_我的手机")));

        // The same steps again. The fault was set for the next request only, so this one goes
        // through.
        m_app->click(m_app->item(QStringLiteral("deviceRow_我的手机")), Qt::RightButton);
        QVERIFY(m_app->click(QStringLiteral("deviceRowMenu_kickDevice")));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("deviceRow_我的手机")); }));
        QVERIFY(m_cloud->devices(m_userId).size() == 1); // this device only
    }

    // A device of the account reads 在线 only while the local network sees
    // it: known only from the roster (which says nothing of whether it
    // runs), 离线; seen there, 在线; from a rescan on (until it answers it),
    // 离线 again, as a device under 外部设备 does.
    void myDevicesAreOnlineOnlyWhileTheLanSeesThem()
    {
        // The section 我的设备 exists for a signed-in account only, so the state of its rows can be
        // tested only then.
        if (!session().isLogined())
            signInThroughThePage();
        QVERIFY(m_app->waitForItem(QStringLiteral("sectionTitle_我的设备")));
        const QString mine = QStringLiteral("我的笔记本");
        const CloudDevice laptop{0,
                                 QStringLiteral("u-laptop"),
                                 QStringLiteral("sp_laptop"),
                                 QStringLiteral("127.0.0.9"),
                                 QStringLiteral("2.1"),
                                 53399,
                                 true,
                                 QStringLiteral("AB:CD:01"),
                                 mine,
                                 QStringLiteral("Linux"),
                                 QStringLiteral("desktop"),
                                 QStringLiteral("-"),
                                 m_userId};
        auto &roster = m_app->container().read(cloudDeviceProvider);
        auto &nearby = m_app->container().read(nearbyDevicesProvider);
        // Despite its name this call puts the device in the roster, and the row still reads 离线:
        // the state shown does not come from the cloud.
        roster.setDeviceOnline(laptop);
        QVERIFY(m_app->waitForItem(QStringLiteral("deviceRow_") + mine));
        QCOMPARE(rowState(mine), QStringLiteral("离线"));

        // Seen over a connection that presented its certificate.
        const Device seen = laptop.toDevice();
        // The fingerprint is passed a second time as the one the connection presented. It equals
        // the device's own, so the sighting counts as this very device.
        const auto see = [&](const Device &d) {
            return nearby.registerDevice(d, NearbyDevicesNotifier::Source::connection, d.fingerprint);
        };
        await(see(seen));
        QVERIFY(m_app->waitUntil([&] { return rowState(mine) == QStringLiteral("在线"); }));

        // This is how a rescan begins. The row itself has to stay, because the roster still knows
        // the device; just its state changes.
        nearby.clearFoundDevices();
        QVERIFY(m_app->waitUntil([&] { return rowState(mine) == QStringLiteral("离线"); }));

        // Taken out of both the local network's list and the roster, as either could keep a row
        // for it, and the tests after this one should not meet it.
        await(nearby.removeDevice(seen));
        roster.removeDevice(laptop.did);
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("deviceRow_") + mine); }));
    }

    // "忘记密码?" and "注册账号" read as links in both themes: the primary
    // colour, apart from the page's text and clear against its ground.
    void accountLinksReadAsLinksInBothThemes()
    {
        auto &settings = m_app->container().read(settingsProvider);
        const AppTheme *theme = m_app->container().findChild<AppTheme *>();
        QVERIFY(theme);
        signOutQuietly();
        QVERIFY(m_app->click(QStringLiteral("headerName")));
        QVERIFY(waitForPage(QStringLiteral("LoginPage")));
        // Both themes are tried on the same open page, so the links also have to follow a change
        // of theme while they are shown.
        for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
            settings.setTheme(mode);
            // The setting takes effect with a delay; colours read before the theme has switched
            // would be compared with the wrong palette.
            QVERIFY(m_app->waitUntil([&] { return theme->dark() == (mode == ThemeMode::dark); }));
            for (const char *name : {"loginForgotPassword", "loginRegister"}) {
                QQuickItem *button = m_app->waitForItem(QString::fromLatin1(name));
                QVERIFY(button);
                // Reads the colour of the button's label, not of the button. Without a label it
                // gives an invalid colour, which matches no theme colour and so fails the check.
                const auto color = [&] {
                    auto *label = button->property("contentItem").value<QQuickItem *>();
                    return label ? label->property("color").value<QColor>() : QColor();
                };
                const QString what =
                    QStringLiteral("%1 (%2): %3")
                        .arg(QString::fromLatin1(name), theme->dark() ? "dark" : "light", color().name());
                QVERIFY2(m_app->waitUntil([&] { return color() == theme->primary(); }), qPrintable(what));
                QVERIFY2(color() != theme->onBg(), qPrintable(what));
                // Equal to the primary colour is not enough if that colour is hard to see on the
                // page, hence a least contrast of 3 to 1 against the background.
                QVERIFY2(test::contrastRatio(color(), theme->bg()) >= 3, qPrintable(what));
            }
        }
        // Back to following the system, so the theme chosen here does not carry over to later
        // tests.
        settings.setTheme(ThemeMode::system);
    }

    // The code forms' "收不到验证码？" is there only where the build names a
    // support group to turn to (this build names none), as the other unset
    // entries are left out.
    void supportLinkOnlyWhereTheBuildNamesAGroup()
    {
        // The condition the rest of the test stands on; in a build that names a group it fails
        // here and not at the missing link.
        QVERIFY(AccountActions::supportGroup().isEmpty());
        signOutQuietly();
        QVERIFY(m_app->click(QStringLiteral("headerName")));
        QVERIFY(waitForPage(QStringLiteral("LoginPage")));
        QVERIFY(m_app->click(QStringLiteral("loginRegister")));
        QVERIFY(waitForPage(QStringLiteral("RegisterPage")));
        // The form must be complete before something can be called absent from it; otherwise a
        // link not created yet would pass as left out.
        QVERIFY(m_app->waitForItem(QStringLiteral("registerSubmit")));
        QVERIFY(!m_app->item(QStringLiteral("registerNoCode")));
        QVERIFY(!m_app->showsText(QStringLiteral("收不到验证码？")));
    }

    // Signing out takes "我的设备" away without a trace: the nearby
    // devices' section comes right under the header, not under an empty band.
    void signOutLeavesNoBandAboveTheNearbyDevices()
    {
        // A device whose did is not in the account's roster, so it is listed under 外部设备 whether or
        // not someone is signed in.
        Device peer;
        peer.did = QStringLiteral("did-band");
        peer.ip = QStringLiteral("127.0.0.1");
        peer.version = QStringLiteral("2.0");
        peer.port = 1;
        peer.fingerprint = QStringLiteral("FP-band");
        peer.alias = QStringLiteral("书房电脑");
        auto &nearby = m_app->container().read(nearbyDevicesProvider);
        await(nearby.registerDevice(peer));
        if (!session().isLogined())
            signInThroughThePage();
        QQuickItem *list = m_app->waitForItem(QStringLiteral("connectionsList"));
        QVERIFY(m_app->waitForItem(QStringLiteral("sectionTitle_我的设备")));
        QVERIFY(m_app->waitForItem(QStringLiteral("sectionTitle_外部设备")));
        // The title's top measured from the top of the list, or -1 when there is no title. A valid
        // place is never taken for a missing one, because the last check asks for 0 or more.
        const auto titleTop = [&] {
            QQuickItem *title = m_app->item(QStringLiteral("sectionTitle_外部设备"));
            return title ? title->mapToItem(list, QPointF(0, 0)).y() : -1;
        };
        // Signed in, the section 我的设备 takes up room above, so the title starts well down. This
        // makes sure that the sign-out below really has something to move.
        QVERIFY(m_app->waitUntil([&] { return titleTop() > 40; }));

        signOutQuietly();
        QVERIFY(m_app->waitUntil([&] { return !m_app->item(QStringLiteral("sectionTitle_我的设备")); }));
        // Less than 2 leaves room for rounding. A band left behind by the removed section would
        // keep the title further down.
        QVERIFY2(m_app->waitUntil([&] { return titleTop() >= 0 && titleTop() < 2; }),
                 qPrintable(QString::number(titleTop())));
        // The device was registered for this test alone and would otherwise stay in the list.
        await(nearby.removeDevice(peer));
    }

    void deleteTheAccountWithThePhrase()
    {
        if (!session().isLogined())
            signInThroughThePage();
        openProfile();
        QVERIFY(m_app->click(QStringLiteral("userInfoDelete")));
        QVERIFY(waitForPage(QStringLiteral("DeleteUserDialog")));
        type(QStringLiteral("deleteUserField"), QStringLiteral("确认注销 "));
        // The phrase has a blank at its end and is refused: it must match exactly, unlike the
        // nickname, which is trimmed.
        QVERIFY(m_app->click(QStringLiteral("deleteUserConfirm")));
        QVERIFY(toast(QStringLiteral("验证不通过")));
        QCOMPARE(top(), QStringLiteral("DeleteUserDialog"));
        // Asked of the cloud itself, to show that the refused phrase deleted nothing.
        QVERIFY(m_cloud->profile(m_userId).has_value());

        type(QStringLiteral("deleteUserField"), QStringLiteral("确认注销"));
        QVERIFY(m_app->click(QStringLiteral("deleteUserConfirm")));
        QVERIFY(toast(QStringLiteral("注销成功")));
        QVERIFY(atHome());
        // The session's end is waited for separately, since the pages can close before it is over.
        QVERIFY(m_app->waitUntil([&] { return !session().isLogined(); }));
        QVERIFY(!m_cloud->profile(m_userId).has_value());
    }

    // Light and dark pictures of the account screens, for a look by eye,
    // when KVR_SCREENSHOT_DIR names a folder.
    void screenshotsLightAndDark()
    {
        const QString dir = qEnvironmentVariable("KVR_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("KVR_SCREENSHOT_DIR not set");
        QDir().mkpath(dir);
        if (!m_cloud->profile(m_userId)) // deleted by an earlier test
            m_userId = m_cloud->addUser(kMobile, kPassword, Account{QStringLiteral("小青"), QString(), kMobile, 7});
        auto &settings = m_app->container().read(settingsProvider);
        // Waits half a second so that page transitions and loading pictures have settled, then
        // saves the window as name and mode, for example login-dark.png.
        const auto shoot = [&](const QString &name, const QString &mode) {
            QTest::qWait(500);
            QVERIFY(m_app->window()->grabWindow().save(dir + QLatin1Char('/') + name + QLatin1Char('-') + mode +
                                                       QStringLiteral(".png")));
        };
        for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
            settings.setTheme(mode);
            const QString m = mode == ThemeMode::light ? QStringLiteral("light") : QStringLiteral("dark");
            navigator().popToRoot();
            // Each round starts signed out, as its first pictures show the signed-out pages, and
            // the round before ended signed in.
            signOutQuietly();
            QVERIFY(m_app->click(QStringLiteral("headerAvatar")));
            QVERIFY(waitForPage(QStringLiteral("MineTab")));
            shoot(QStringLiteral("mine-signed-out"), m);
            QVERIFY(m_app->click(QStringLiteral("mineUserTap")));
            QVERIFY(waitForPage(QStringLiteral("LoginPage")));
            shoot(QStringLiteral("login"), m);
            QVERIFY(m_app->click(QStringLiteral("loginRegister")));
            QVERIFY(waitForPage(QStringLiteral("RegisterPage")));
            shoot(QStringLiteral("register"), m);
            // Back from the registration to the sign-in page, where the link to the password reset
            // is.
            navigator().pop();
            QVERIFY(m_app->click(QStringLiteral("loginForgotPassword")));
            QVERIFY(waitForPage(QStringLiteral("ForgetPasswordPage")));
            shoot(QStringLiteral("reset"), m);
            navigator().popToRoot();
            signInThroughThePage();
            m_cloud->addDevice(CloudDevice{0, QStringLiteral("u-tab"), QStringLiteral("sp_tab"), QStringLiteral("-"),
                                           QStringLiteral("2.1"), 0, true, QStringLiteral("EF:02"),
                                           QStringLiteral("客厅平板"), QStringLiteral("iPad"), QStringLiteral("mobile"),
                                           QStringLiteral("-"), m_userId});
            // Awaited, so the tablet added above is in the roster before the home view is
            // photographed.
            await(m_app->container().read(cloudDeviceProvider).fetchUserDevices());
            shoot(QStringLiteral("home-signed-in"), m);
            openProfile();
            shoot(QStringLiteral("profile"), m);
            QVERIFY(m_app->click(QStringLiteral("userInfoNickname")));
            QVERIFY(waitForPage(QStringLiteral("ChangeNickNamePage")));
            shoot(QStringLiteral("nickname"), m);
            navigator().pop();
            QVERIFY(m_app->click(QStringLiteral("userInfoDelete")));
            QVERIFY(waitForPage(QStringLiteral("DeleteUserDialog")));
            shoot(QStringLiteral("delete"), m);
            navigator().popToRoot();
            QVERIFY(m_app->click(QStringLiteral("headerAvatar")));
            QVERIFY(waitForPage(QStringLiteral("MineTab")));
            shoot(QStringLiteral("mine"), m);
            QVERIFY(m_app->click(QStringLiteral("mineDeviceInfo")));
            QVERIFY(waitForPage(QStringLiteral("DeviceInfoPage")));
            shoot(QStringLiteral("device-info"), m);
            // The alert is put up directly with the texts of a kick-off. No device is removed, so
            // the session goes on.
            navigator().showDialog(QStringLiteral("SessionAlertDialog"),
                                   {{QStringLiteral("text"), QStringLiteral("设备被踢出，已退出登录")},
                                    {QStringLiteral("cancelLabel"), QStringLiteral("我知道了")},
                                    {QStringLiteral("confirmLabel"), QStringLiteral("重新登录")}});
            QVERIFY(waitForPage(QStringLiteral("SessionAlertDialog")));
            shoot(QStringLiteral("kick-off-alert"), m);
            navigator().popToRoot();
        }
        // Restores the setting that follows the system, as the loop ends in the dark theme.
        settings.setTheme(ThemeMode::system);
    }

public slots:
    // Public, because Qt Test runs private slots as tests. It works only as a slot: sender() names
    // the link whose text changed just while a signal is being delivered.
    void noteLinkText()
    {
        // Null outside the countdown check in registerWithACode, and then the change is ignored.
        if (m_linkTexts)
            *m_linkTexts << sender()->property("text").toString();
    }

private:
    // Points to a local list in registerWithACode while that test records; this class does not own
    // it.
    QStringList *m_linkTexts = nullptr;
};

// The screens need a GUI application with a window and an event loop, which this macro sets up
// before the tests run.
QTEST_MAIN(AccountScreensTest)
#include "tst_account_screens.moc"
