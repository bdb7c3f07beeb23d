/*
 * Follows the drive list through one account's session: sign-in fills it from a fake cloud, the
 * checks run against a real Apache, a failed reload leaves it alone and logout empties it. The
 * cloud's content must be in place before signIn(), because that is what brings the list in. Drive
 * checks and reloads end later, so the test waits for their outcome before it compares.
 */
#include "support/apache_dav.h"
#include "support/await_future.h"
#include "support/cloud_fixture.h"
#include "support/wait.h"

#include "app/startup/subsystem_links.h"
#include "cloud/api/kvr_api.h"
#include "core/crypto/encrypt_utils.h"
#include "drive/state/pan_state_notifier.h"
#include "home/desktop/pc_ui_state_notifier.h"

#include <QTest>

using namespace kvr;
using kvr::test::ApacheDav;
using kvr::test::CloudFixture;
using kvr::test::FakeCloud;
using kvr::test::waitUntil;

// The account's drive list as the cloud keeps it: loaded at sign-in, each
// drive checked against a real WebDAV server, emptied at sign-out.
class DriveListTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ApacheDav> m_dav;
    std::unique_ptr<CloudFixture> m_f;

    PanStateNotifier &drives() { return m_f->c().read(panStateProvider); }
    std::optional<int> status(const QString &key)
    {
        const auto entry = drives().getPanSate(key);
        return entry ? std::optional<int>(entry->status) : std::nullopt;
    }
    QJsonObject pan(const QString &uuid, const QJsonValue &pwd, const QJsonValue &url)
    {
        return {{"panId", 3},       {"customName", uuid},           {"pwd", pwd},
                {"serverUrl", url}, {"account", ApacheDav::user()}, {"uuid", uuid}};
    }

private slots:
    void initTestCase()
    {
        m_dav = std::make_unique<ApacheDav>();
        QVERIFY2(m_dav->start(), qPrintable(m_dav->error()));
    }

    // Each case gets a cloud and container of its own, while the Apache server is started once and
    // shared.
    void init() { m_f = std::make_unique<CloudFixture>(); }
    void cleanup() { m_f.reset(); }

    void signInLoadsAndChecksEveryDrive()
    {
        // Linked before sign-in, because the test itself asks neither for the first load nor for
        // the emptying at logout.
        linkSubsystems(m_f->c());
        auto store = m_f->c().read(persistenceProvider);
        const auto enciphered = [&](const QString &p) { return EncryptUtils::encrypt(p, store->getPanPassKey()); };
        auto &content = m_f->cloud->content();
        content.addPanKind({{"id", 3},
                            {"name", "NAS"},
                            {"type", "webdav"},
                            {"offcialUrl", "https://nas.test.invalid"},
                            {"logoUrl", "https://nas.test.invalid/logo.png"},
                            {"serverUrl", QJsonValue()}});
        // The drives differ in one thing each: online has the right password and ends at 5, wrong
        // is refused by the server and ends at 4, locked has no password and stays at 1, nowhere
        // has no address and stays at 2.
        content.addUserPan(m_f->userId, pan("online", enciphered(ApacheDav::password()), m_dav->url("basic")));
        content.addUserPan(m_f->userId, pan("wrong", enciphered("not-it"), m_dav->url("basic")));
        content.addUserPan(m_f->userId, pan("locked", QJsonValue(), m_dav->url("basic")));
        content.addUserPan(m_f->userId, pan("nowhere", enciphered("x"), QJsonValue()));

        QVERIFY(m_f->signIn());
        const bool checked = waitUntil([&] { return status("online") == 5 && status("wrong") == 4; });
        // In the failure text a status of -1 means that the drive is not in the list at all.
        QVERIFY2(checked,
                 qPrintable(QStringLiteral("%1 drives, online %2, wrong %3; ")
                                .arg(drives().state().size())
                                .arg(status("online").value_or(-1))
                                .arg(status("wrong").value_or(-1)) +
                            m_f->logLines.filter("pan").join(" | ").right(600)));
        QList<QString> order;
        for (const UserPanState &entry : drives().state())
            order << entry.data.uuid;
        QCOMPARE(order, (QList<QString>{"online", "wrong", "locked", "nowhere"})); // the cloud's order
        QCOMPARE(status("locked"), 1);
        QCOMPARE(status("nowhere"), 2);
        // The cloud was given this password enciphered with the store's key; the list hands it out
        // in plain form.
        QCOMPARE(drives().getPanPass("online"), ApacheDav::password());

        // A refused reload keeps the list.
        m_f->cloud->failNext(FakeCloud::Fault::http500, "/app-api/kvr/user-pan/list");
        drives().fetchPanList();
        // Waiting for the logged failure gives the count below its meaning: straight after
        // fetchPanList() the list would still hold four drives, whatever the answer did to it
        // later.
        QVERIFY(waitUntil([&] { return m_f->logged("获取网盘列表失败："); }));
        QCOMPARE(drives().state().size(), 4);

        // Signing out empties the list and the right pane's drive.
        UserPanInfo shown = drives().getPanSate("online")->data;
        // The pane is given a drive first, so that the check after logout cannot pass on a pane
        // that was empty all along.
        m_f->c().read(pcUIStateProvider).setCurrentUserPan(shown);
        test::await(m_f->c().read(userProvider).logout());
        QVERIFY(drives().state().isEmpty());
        QVERIFY(!drives().getWebDavClient("online"));
        QVERIFY(!m_f->c().read(pcUIStateProvider).state().userPanInfo);
    }
};

QTEST_GUILESS_MAIN(DriveListTest)
#include "tst_drive_list.moc"
