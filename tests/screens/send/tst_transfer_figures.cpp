// The progress page's figures (speed, remaining time, sizes) and the
// keep-awake hold it takes on the display.
#include "core/logging/logger.h"
#include "home/progress/file_size_text.h"
#include "home/progress/transfer_figures.h"
#include "platform/linux/screen_keep_awake.h"
#include "support/test_env.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using namespace kvr;

namespace {

// A stand-in for the desktop's screen saver on a private bus.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Every call in arrival order, as text, so a test can check the arguments and the order by
    // index.
    QStringList calls;
    // Incremented before it is returned, so the first hold gets cookie 42 and the second 43;
    // differing values show which hold is given back.
    uint nextCookie = 41;

public slots:
    uint Inhibit(const QString &application, const QString &reason)
    {
        calls << QStringLiteral("Inhibit %1 %2").arg(application, reason);
        return ++nextCookie;
    }
    void UnInhibit(uint cookie) { calls << QStringLiteral("UnInhibit %1").arg(cookie); }
};

} // namespace

class TransferFiguresTest : public QObject {
    Q_OBJECT

private slots:
    // Times are in milliseconds and speeds in bytes per second. Most rows without a speed carry
    // 900000 bytes, above the 512000 threshold, so only their timing can be the reason.
    void speed_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end"); // -1: still running
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("expected"); // -1: no speed
        QTest::newRow("below the threshold") << qint64(0) << qint64(-1) << qint64(1000) << qint64(511999) << qint64(-1);
        QTest::newRow("at the threshold")
            << qint64(0) << qint64(-1) << qint64(1000) << qint64(512000) << qint64(512000);
        // 1000000 bytes in 4000 - 1000 = 3000 ms is 333333.3 bytes per second, cut to 333333.
        QTest::newRow("integer division")
            << qint64(1000) << qint64(-1) << qint64(4000) << qint64(1000000) << qint64(333333);
        // 1000000 bytes in 2000 ms gives 500000; measuring up to now (99000) would give about
        // 10101.
        QTest::newRow("the end, not now, once ended")
            << qint64(0) << qint64(2000) << qint64(99000) << qint64(1000000) << qint64(500000);
        QTest::newRow("no time passed while running")
            << qint64(5000) << qint64(-1) << qint64(5000) << qint64(900000) << qint64(-1);
        QTest::newRow("ended in the start's millisecond")
            << qint64(5000) << qint64(5000) << qint64(9000) << qint64(900000) << qint64(-1);
        QTest::newRow("clock went back") << qint64(5000) << qint64(-1) << qint64(4000) << qint64(900000) << qint64(-1);
        // 512000 bytes in 10^12 ms is about 0.0005 bytes per second, which truncates to 0 and must
        // count as no speed.
        QTest::newRow("rounds down to nothing")
            << qint64(0) << qint64(-1) << qint64(1000000000000) << qint64(512000) << qint64(-1);
    }
    void speed()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(qint64, now);
        QFETCH(qint64, bytes);
        QFETCH(qint64, expected);
        // The table's -1 becomes an empty optional here and an empty result becomes -1 below, so a
        // returned speed of 0 would fail the rows that expect none.
        const auto speed = transferSpeed(start, end < 0 ? std::nullopt : std::optional(end), now, bytes);
        QCOMPARE(speed.value_or(-1), expected);
    }

    // The byte count is far above the threshold, so the missing start alone has to explain the
    // empty result.
    void noSpeedWithoutStart() { QVERIFY(!transferSpeed(std::nullopt, std::nullopt, 5000, 10000000)); }

    void remainingTimeOnlyFromASpeedAndAtMostOncePerSecond()
    {
        RemainingTime remaining;
        const qint64 t = 1'700'000'000'000;
        // A zero elapsed time gives no speed, and no speed gives no text.
        remaining.update(transferSpeed(t, std::nullopt, t, 600000), 125000, t);
        QVERIFY(!remaining.text());
        // A speed of 0 would be a division by zero, so it has to be treated like no speed.
        remaining.update(std::optional<qint64>(0), 125000, t);
        QVERIFY(!remaining.text());

        // 125000 bytes left at 1000 per second is 125 s, or 2:05. It shows at the same time t as
        // the updates above, so those without a usable speed must not start the one-second wait.
        remaining.update(1000, 125000, t);
        QCOMPARE(*remaining.text(), QStringLiteral("2:05"));
        // Only 999 ms after the last change, so the new value (5 s) is ignored; one millisecond
        // later it is taken.
        remaining.update(1000, 5000, t + 999);
        QCOMPARE(*remaining.text(), QStringLiteral("2:05"));
        remaining.update(1000, 5000, t + 1000);
        QCOMPARE(*remaining.text(), QStringLiteral("0:05"));
        // Minutes are not limited; the text stays while no speed exists.
        remaining.update(1, 7200, t + 5000);
        QCOMPARE(*remaining.text(), QStringLiteral("120:00"));
        // Four seconds have passed, so the once-per-second limit can't be what keeps the old text;
        // the missing speed is.
        remaining.update(std::nullopt, 1, t + 9000);
        QCOMPARE(*remaining.text(), QStringLiteral("120:00"));
    }

    void readableSizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        // The unit is chosen from the exact byte count before rounding: 1048575 is still below 1
        // MB, yet 1023.999 KB prints as 1024.0.
        QTest::newRow("1048575") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
        QTest::newRow("1073741823") << qint64(1073741823) << "1024.0 MB";
        QTest::newRow("1073741824") << qint64(1073741824) << "1.0 GB";
        // The leading qint64 makes the whole product 64-bit; in plain int it would overflow.
        QTest::newRow("5 TB, no grouping") << qint64(5) * 1024 * 1024 * 1024 * 1024 << "5120.0 GB";
    }
    void readableSizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(readableFileSize(bytes), text);
    }

    void keepAwakeWithoutServiceDoesNothing()
    {
        QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "none");
        ScreenKeepAwake keepAwake(none);
        QSignalSpy failed(&keepAwake, &ScreenKeepAwake::failed);
        QVERIFY(!keepAwake.acquire());
        // No event loop runs between acquire() and this check, so the failure has to be signalled
        // from within the call.
        QCOMPARE(failed.size(), 1);
        QVERIFY(failed.first().first().toString().contains("org.freedesktop.ScreenSaver"));
        QVERIFY(!keepAwake.isHeld());
        // Releasing with nothing held has to be harmless.
        keepAwake.release();
    }

    void keepAwakeInhibitsAndGivesBack()
    {
        QProcess daemon;
        // --nofork keeps the daemon as this process's own child, so terminate() below reaches it;
        // --print-address writes the bus address to standard output, where it is read back.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!daemon.waitForStarted(3000))
            KVR_SKIP_MISSING_TOOL("dbus-daemon is not installed");
        QVERIFY(daemon.waitForReadyRead(5000));
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        {
            // Two separate connections, so the calls really travel over the private bus. They live
            // in an inner block because a bus connection closes only once its last QDBusConnection
            // copy is gone as well.
            QDBusConnection service = QDBusConnection::connectToBus(address, "service");
            QDBusConnection client = QDBusConnection::connectToBus(address, "client");
            QVERIFY(service.isConnected() && client.isConnected());
            FakeScreenSaver saver;
            // The object is exported before the service name is claimed, so whoever finds the name
            // also finds the object.
            QVERIFY(service.registerObject(ScreenKeepAwake::path, &saver, QDBusConnection::ExportAllSlots));
            QVERIFY(service.registerService(ScreenKeepAwake::service));

            {
                ScreenKeepAwake keepAwake(client);
                QSignalSpy failed(&keepAwake, &ScreenKeepAwake::failed);
                QVERIFY(keepAwake.acquire());
                // acquire() returning true means only that the request went out; the hold exists
                // once the cookie arrives. QTRY_VERIFY runs the event loop, which the fake service
                // in this same thread also needs in order to answer.
                QTRY_VERIFY(keepAwake.isHeld());
                QCOMPARE(saver.calls, QStringList{QStringLiteral("Inhibit 青禾渡 文件传输中")});
                QVERIFY(failed.isEmpty());
            } // destroyed: the hold is given back
            QTRY_COMPARE(saver.calls.size(), 2);
            QCOMPARE(saver.calls.at(1), QStringLiteral("UnInhibit 42"));

            // Released before the service answered: the late cookie is given back at once.
            ScreenKeepAwake early(client);
            // No event loop runs between acquire() and release(), so the cookie can't have been
            // handled yet. Calls 0 and 1 belong to the first hold, 2 is this Inhibit and 3 its
            // UnInhibit.
            QVERIFY(early.acquire());
            early.release();
            QTRY_COMPARE(saver.calls.size(), 4);
            QCOMPARE(saver.calls.at(3), QStringLiteral("UnInhibit 43"));
            QVERIFY(!early.isHeld());
        }
        QDBusConnection::disconnectFromBus("service");
        QDBusConnection::disconnectFromBus("client");
        // Waiting lets the daemon exit on its own; a QProcess destroyed while still running kills
        // its child.
        daemon.terminate();
        daemon.waitForFinished(3000);
    }
};

QTEST_MAIN(TransferFiguresTest)
#include "tst_transfer_figures.moc"
