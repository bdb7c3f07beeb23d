/*
 * Runs the built application as a separate process in a temporary home and judges it by what it
 * leaves outside itself: exit status, log text, settings.json and secrets.json. environment() and
 * logFileOf() have to agree on the data directory, since the log is the signal that the program
 * got far enough. start() serves the tests that only need a snapshot: it launches, polls the log
 * for a text, kills the process and returns the files. Tests about a second launch, the
 * information options or signals drive QProcess themselves, because there the program's own exit
 * is what counts.
 */
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// Starts the real program, as a person would, in an isolated home and checks
// what it leaves behind: the seeded settings, the day's log and its lines.
class TestStartup : public QObject {
    Q_OBJECT

    struct Run {
        // The log as it was at the last poll; it is not read again after the process is killed.
        QString log;
        // Raw bytes read after the process ended, left empty when the file can't be opened. A
        // check that something is absent therefore needs a check beside it that something is
        // present.
        QByteArray settings;
        QByteArray secrets;
    };

    // The program's environment with `home` as its home, offscreen.
    static QProcessEnvironment environment(const QTemporaryDir &home)
    {
        // Built on the system environment so that PATH and library paths still reach the child;
        // insert() replaces a variable that is already set.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        // Takes precedence over the default below HOME, so the data paths in these tests all begin
        // with home + "/data".
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
    static QString logFileOf(const QTemporaryDir &home)
    {
        // Month and day are not padded: 7 March 2025 gives kvr-app-2025-3-7.log. The date is read
        // at the call, so a caller that keeps the path keeps looking at that day's file.
        return home.path() +
            QStringLiteral("/data/qinghedu/kvr/log/kvr-app-%1.log")
                .arg(QDate::currentDate().toString(QStringLiteral("yyyy-M-d")));
    }
    static bool logContains(const QString &logFile, const QByteArray &text)
    {
        // A file that doesn't exist yet counts as not containing the text, so this can be polled
        // before the program has created its log.
        QFile f(logFile);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(text);
    }

    // Polls the log every 50 ms for up to 20 s. Running out of time is no failure here: the run is
    // returned as it stands, and the caller's checks on the log or the files have to notice.
    Run start(const QTemporaryDir &home, const QStringList &args, const QString &waitFor)
    {
        QProcess app;
        app.setProcessEnvironment(environment(home));
        app.start(QStringLiteral(KVR_APP_BINARY), args);
        const QString appDir = home.path() + QStringLiteral("/data/qinghedu");
        const QString logFile = logFileOf(home);
        Run run;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000) {
            QFile f(logFile);
            // Opened afresh and read whole in each round, because the file appears only some time
            // after the launch; until then the log is an empty string.
            run.log = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
            if (run.log.contains(waitFor))
                break;
            // Waits with the event loop running, so QProcess can go on draining the child's
            // output.
            QTest::qWait(50);
        }
        // The program gets no chance to save on the way out, so the files show what it had written
        // by itself while running. Waiting for the end first means nothing is still being written
        // when they are read.
        app.kill();
        app.waitForFinished();
        QFile s(appDir + QStringLiteral("/settings.json"));
        QFile k(appDir + QStringLiteral("/secrets.json"));
        if (s.open(QIODevice::ReadOnly))
            run.settings = s.readAll();
        if (k.open(QIODevice::ReadOnly))
            run.secrets = k.readAll();
        return run;
    }

private slots:
    void firstStartSeedsAndLogs()
    {
        QTemporaryDir home;
        const Run run = start(home, {}, QStringLiteral("im receive listener set success"));
        QVERIFY(run.settings.contains("\"cv_version\": 1"));
        QVERIFY(run.settings.contains("\"cv_color\": \"system\""));
        // 36 characters is the length of a UUID in text form: 32 hex digits and 4 dashes.
        QVERIFY(QRegularExpression(QStringLiteral("\"cv_show_token\": \"[0-9a-f-]{36}\""))
                    .match(QString::fromUtf8(run.settings))
                    .hasMatch());
        QVERIFY(run.secrets.contains("cv_security_context"));
        // Key material must not end up in the settings. The checks above have shown that the
        // settings were really read, so this can't pass on an empty file.
        QVERIFY(!run.settings.contains("PRIVATE KEY"));
        // With the multiline option ^ and $ match at each line of the log, so the pattern must fit
        // one whole line. No arguments are logged as an empty pair of brackets.
        const QRegularExpression line(
            QStringLiteral(
                "^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}    \\[INFO\\] \\[Init\\] start args: \\[\\]$"),
            QRegularExpression::MultilineOption);
        QVERIFY2(line.match(run.log).hasMatch(), qPrintable(run.log));
        QVERIFY(run.log.contains(QStringLiteral("禁止二次启动出现异常：")));
        // The counterpart of autostartWithStayHiddenStartsHidden: without the argument this line
        // must not appear.
        QVERIFY(!run.log.contains(QStringLiteral("auto started")));

        // The next start keeps the same identity and device.
        const Run again = start(home, {}, QStringLiteral("im receive listener set success\n"));
        QCOMPARE(again.secrets, run.secrets);
    }

    void secondLaunchAsksTheFirstToShowAndExits()
    {
        QTemporaryDir home;
        const QProcessEnvironment env = environment(home);
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(QStringLiteral(KVR_APP_BINARY), {});
        QVERIFY(first.waitForStarted());
        const QString logFile = logFileOf(home);
        // The second process is launched only after this line, so there is no doubt which of the
        // two came first.
        QTRY_VERIFY_WITH_TIMEOUT(logContains(logFile, "Server started."), 20000);
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(KVR_APP_BINARY), {});
        const bool exitedAtOnce =
            second.waitForFinished(10000) && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
        // QVERIFY leaves the test on failure, so the result is only kept here and checked once
        // both processes have been dealt with.
        if (!exitedAtOnce)
            second.kill();
        QVERIFY(first.state() == QProcess::Running);
        first.kill();
        first.waitForFinished();
        QVERIFY(exitedAtOnce);
    }

    void autostartWithStayHiddenStartsHidden()
    {
        QTemporaryDir home;
        // QFile creates a missing file but not its directories.
        QDir().mkpath(home.path() + QStringLiteral("/data/qinghedu"));
        QFile s(home.path() + QStringLiteral("/data/qinghedu/settings.json"));
        QVERIFY(s.open(QIODevice::WriteOnly));
        // Only the stored half of the condition; the other half is the "autostart" argument passed
        // to start().
        s.write(R"({"format": 1, "values": {"cv_auto_start_launch_minimized": true}})");
        s.close();
        const Run run = start(home, {QStringLiteral("autostart")}, QStringLiteral("im init"));
        // The snapshot ends with the poll that saw "im init", so both lines must have been logged
        // by then.
        QVERIFY(run.log.contains(QStringLiteral("autoStartMinimized = true")));
        QVERIFY(run.log.contains(QStringLiteral("auto started")));
    }

    // "--help" and "--version" print the usage or the version and end at
    // once, before anything starts: no socket (the display, the running
    // instance's port, the LAN service), no settings, no log. Other
    // arguments beside them change nothing; "-v" and "autostart" alone still
    // start the program.
    void informationOptionsAnswerAndEnd_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("firstLine"); // a pattern
        const QString usage = QStringLiteral("^用法：qinghedu \\[选项\\] \\[autostart\\]$");
        // Matches a line such as "青禾渡 1.2.0 (7)"; the brackets are escaped because they are part
        // of the text.
        const QString version = QStringLiteral("^青禾渡 \\d+\\.\\d+\\.\\d+ \\(\\d+\\)$");
        QTest::newRow("--help") << QStringList{"--help"} << usage;
        // Help wins over "-v" even when it comes second.
        QTest::newRow("-h with -v") << QStringList{"-v", "-h"} << usage;
        QTest::newRow("--version") << QStringList{"--version"} << version;
        QTest::newRow("--version after autostart") << QStringList{"autostart", "--version", "--unknown"} << version;
    }
    void informationOptionsAnswerAndEnd()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, firstLine);
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            KVR_SKIP_MISSING_TOOL("strace is missing: it tells whether the program opened a socket");
        QTemporaryDir home;
        const QString trace = home.filePath(QStringLiteral("trace"));
        QProcess app;
        QProcessEnvironment env = environment(home);
        // The offscreen platform needs no display connection. Without it, an attempt to reach the
        // display would show up in the trace as a socket call.
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // as a person starts it
        app.setProcessEnvironment(env);
        // -f follows threads and child processes too, and -o sends the trace to a file so that
        // standard output holds only the program's text. strace ends with the exit code of the
        // program it ran, which the checks below rely on.
        app.start(
            strace,
            QStringList{"-f", "-qq", "-e", "trace=socket,socketpair", "-o", trace, QStringLiteral(KVR_APP_BINARY)} +
                args);
        // At once: the program never got as far as its window or its server.
        const bool ended = app.waitForFinished(10000);
        if (!ended)
            app.kill();
        QVERIFY(ended);
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(app.readAllStandardOutput());
        QVERIFY2(QRegularExpression(firstLine).match(out.section(QLatin1Char('\n'), 0, 0)).hasMatch(), qPrintable(out));
        QFile calls(trace);
        QVERIFY(calls.open(QIODevice::ReadOnly));
        const QByteArray traced = calls.readAll();
        // The filter records only socket and socketpair calls, so the word appearing anywhere
        // means one was made.
        QVERIFY2(!traced.contains("socket"), traced.constData());
        // Settings, secrets and log all live below this directory, so its absence covers them
        // together.
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("data/qinghedu"))));
    }

    void verboseAndAutostartStillStart()
    {
        QTemporaryDir home;
        const Run run =
            start(home, {QStringLiteral("-v"), QStringLiteral("autostart")}, QStringLiteral("autoStart = true"));
        // Arguments are logged in the order given, joined by a comma and a space.
        QVERIFY2(run.log.contains(QStringLiteral("start args: [-v, autostart]")), qPrintable(run.log));
    }

    void corruptSettingsStartFresh()
    {
        QTemporaryDir home;
        QDir().mkpath(home.path() + QStringLiteral("/data/qinghedu"));
        QFile s(home.path() + QStringLiteral("/data/qinghedu/settings.json"));
        QVERIFY(s.open(QIODevice::WriteOnly));
        s.write("\x00\x01 not json");
        s.close();
        const Run run = start(home, {QStringLiteral("--verbose")}, QStringLiteral("im init"));
        QVERIFY(run.settings.contains("\"cv_version\": 1"));
    }

    // A terminate, interrupt or hang-up signal quits the way the tray's quit
    // does, through the program's own exit: the process ends normally with
    // code 0, the peer it learned is kept, and the line logged on the way out
    // is written (the exit hooks ran; tst_nearby_state checks a history save
    // still waiting then).
    void terminateSignalFinishesDueWrites_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void terminateSignalFinishesDueWrites()
    {
        QFETCH(int, signal);
        QTemporaryDir home;
        QProcess app;
        app.setProcessEnvironment(environment(home));
        app.start(QStringLiteral(KVR_APP_BINARY), {});
        QVERIFY(app.waitForStarted());
        const QString appDir = home.path() + QStringLiteral("/data/qinghedu");
        const QString logFile = logFileOf(home);
        QTRY_VERIFY_WITH_TIMEOUT(logContains(logFile, "Server started."), 20000);

        // FP-QUIT is the mark looked for in settings.json after the exit.
        const QByteArray body = R"({"did":"sp_quitpeer","alias":"Quit Peer","version":"2.0","deviceModel":"Linux",)"
                                R"("deviceType":"desktop","fingerprint":"FP-QUIT","port":53317,"protocol":"http"})";
        QTcpSocket peer;
        peer.connectToHost(QStringLiteral("127.0.0.1"), 53317);
        QVERIFY(peer.waitForConnected(5000));
        peer.write("POST /api/corvane/v2/register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                   "Content-Length: " +
                   QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray reply;
        // Reads up to the blank line that ends the headers. A timeout or a closed connection ends
        // the loop too, and the status check then fails and prints what had arrived.
        while (!reply.contains("\r\n\r\n") && peer.waitForReadyRead(5000))
            reply += peer.readAll();
        // The peer must have been accepted before the signal goes out. The signal follows at once,
        // leaving no pause in which a delayed save could happen by itself.
        QVERIFY2(reply.startsWith("HTTP/1.1 200"), reply.constData());
        ::kill(pid_t(app.processId()), signal);
        QVERIFY(app.waitForFinished(10000));
        // A process that dies of the signal itself is reported as CrashExit, so this shows that
        // the program handled it.
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QFile settings(appDir + QStringLiteral("/settings.json"));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(settings.readAll().contains("FP-QUIT"));
        // The number is logged, not the name: SIGTERM gives "Quitting on signal 15".
        QVERIFY(logContains(logFile, QByteArray("Quitting on signal ") + QByteArray::number(signal)));
    }
};

// The windows belong to the child process; the test itself needs only a core application.
QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
