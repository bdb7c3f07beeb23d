// "转发到云盘" of the file menus: signed out, without a drive, and the drive
// record handed to the forward sheet for a file and for a text message.

#include "core/navigation/overlay_notifier.h"
#include "drive/state/pan_state_notifier.h"
#include "home/files/file_menu_actions.h"
#include "support/cloud_fixture.h"

#include <QTest>

using namespace kvr;

// Checks what file_menu::forwardToDrive returns and which toasts it raises. init() builds a fresh
// CloudFixture for each test and listens to the overlay notifier of its container, so m_toasts
// holds the messages of the current test. The two refusals expect an empty result and a message.
// The last test signs in, fills the drive list and compares the returned record field by field.
class TstForwardToDrive : public QObject {
    Q_OBJECT
    std::unique_ptr<test::CloudFixture> m_fx;
    QStringList m_toasts;

    Container &c() { return m_fx->c(); }

private slots:
    void init()
    {
        m_fx = std::make_unique<test::CloudFixture>();
        m_toasts.clear();
        auto &overlay = c().read(overlayProvider);
        // The captured overlay is the sender itself, so the connection ends with it and the
        // reference cannot dangle.
        connect(&overlay, &NotifierBase::stateChanged, this, [this, &overlay] {
            if (!overlay.state().toast.isEmpty())
                m_toasts.append(overlay.state().toast);
        });
    }
    void cleanup() { m_fx.reset(); }

    void signedOutAsksToSignIn()
    {
        QVERIFY(!file_menu::forwardToDrive(
            c(), MenuFile{QStringLiteral("a.txt"), FileType::text, 3, QStringLiteral("/x/a.txt")}));
        QVERIFY(m_toasts.contains(QStringLiteral("转发云盘需要先登录")));
    }

    void withoutADrive()
    {
        QVERIFY(m_fx->signIn());
        QVERIFY(!file_menu::forwardToDrive(
            c(), MenuFile{QStringLiteral("a.txt"), FileType::text, 3, QStringLiteral("/x/a.txt")}));
        // Compares the whole list, so signing in must not raise a toast of its own.
        QCOMPARE(m_toasts, QStringList{QStringLiteral("您尚未设置网盘")});
    }

    // The record names the first drive, the file's facts and the time now;
    // a text message gives an empty record of kind `direct`.
    void recordForTheSheet()
    {
        QVERIFY(m_fx->signIn());
        UserPanInfo first, second;
        first.id = 1;
        first.uuid = QStringLiteral("drive-a");
        second.id = 2;
        second.uuid = QStringLiteral("drive-b");
        c().read(panStateProvider).firstInit({first, second});
        // Both drives must be in the state before forwarding; with an empty list the call would be
        // refused as in withoutADrive().
        QTRY_COMPARE(c().read(panStateProvider).state().size(), 2);

        const QDateTime before = QDateTime::currentDateTime();
        const auto file = file_menu::forwardToDrive(
            c(), MenuFile{QStringLiteral("a.mp4"), FileType::video, 300, QStringLiteral("/x/a.mp4")});
        QVERIFY(file);
        QCOMPARE(file->id, 0);
        QCOMPARE(file->fileName, QStringLiteral("a.mp4"));
        QCOMPARE(file->fileType, QStringLiteral("video"));
        QCOMPARE(file->fileSize, 300);
        QCOMPARE(file->webdavClientId, QStringLiteral("drive-a"));
        QCOMPARE(file->panPath, std::nullopt);
        QCOMPARE(file->localPath, std::optional<QString>(QStringLiteral("/x/a.mp4")));
        // One second of slack allows for a timestamp without milliseconds: with before at 05.800,
        // a stored 05.000 still passes against 04.800.
        QVERIFY(file->timestamp >= before.addSecs(-1));

        UnifyMessage text;
        text.directMessage = DirectMessageEntry{QStringLiteral("t1"), 1, QStringLiteral("你好")};
        const auto empty = file_menu::forwardToDrive(c(), menuFileOf(text));
        QVERIFY(empty);
        QCOMPARE(empty->fileName, QString());
        QCOMPARE(empty->fileType, QStringLiteral("direct"));
        QCOMPARE(empty->fileSize, 0);
        QCOMPARE(empty->localPath, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TstForwardToDrive)
#include "tst_forward_to_drive.moc"
