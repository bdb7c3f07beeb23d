#include "core/logging/in_app_logs.h"
#include "core/logging/log_rate_limiter.h"
#include "core/logging/logger.h"
#include "core/logging/logger_manager.h"
#include "support/test_env.h"

#include <QFile>
#include <QtTest>

using namespace kvr;

namespace {
QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
} // namespace

class TestLogging : public QObject {
    Q_OBJECT
private slots:
    void lineFormat_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("line");
        const QString t = QStringLiteral("2025-03-07 09:05:01.002");
        QTest::newRow("info") << int(LogLevel::Info) << t + QStringLiteral("    [INFO] [Init] x");
        QTest::newRow("fine") << int(LogLevel::Fine) << t + QStringLiteral("    [FINE] [Init] x");
        QTest::newRow("severe") << int(LogLevel::Severe) << t + QStringLiteral("  [SEVERE] [Init] x");
        QTest::newRow("warning") << int(LogLevel::Warning) << t + QStringLiteral(" [WARNING] [Init] x");
    }
    void lineFormat()
    {
        QFETCH(int, level);
        QFETCH(QString, line);
        const LogRecord r{QDateTime(QDate(2025, 3, 7), QTime(9, 5, 1, 2)),
                          LogLevel(level),
                          QStringLiteral("Init"),
                          QStringLiteral("x"),
                          {},
                          {}};
        QCOMPARE(formatLogLine(r), line);
    }

    // What a peer names itself never starts a line of its own in the log.
    void controlCharactersAreEscaped_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("written");
        QTest::newRow("forged line") << QStringLiteral("Alias\n2025-03-07 09:05:01.002    [INFO] [Server] forged")
                                     << QStringLiteral("Alias\\n2025-03-07 09:05:01.002    [INFO] [Server] forged");
        QTest::newRow("cr lf tab") << QStringLiteral("a\r\n\tb") << QStringLiteral("a\\r\\n\\tb");
        QTest::newRow("nul") << QString::fromUtf16(u"x\0y", 3) << QStringLiteral("x\\x00y");
        QTest::newRow("escape and del") << QStringLiteral("\x1b[31mred\x7f") << QStringLiteral("\\x1b[31mred\\x7f");
        QTest::newRow("next line, line separator")
            << QString::fromUtf16(u"a\u0085b\u2028c") << QStringLiteral("a\\x85b\\u2028c");
        QTest::newRow("plain text stays")
            << QStringLiteral("青禾渡 (10.0.0.2) \\n") << QStringLiteral("青禾渡 (10.0.0.2) \\n");
    }
    void controlCharactersAreEscaped()
    {
        QFETCH(QString, message);
        QFETCH(QString, written);
        const LogRecord r{
            QDateTime(QDate(2025, 3, 7), QTime(9, 5, 1, 2)), LogLevel::Info, QStringLiteral("Init"), message, {}, {}};
        QCOMPARE(formatLogLine(r), QStringLiteral("2025-03-07 09:05:01.002    [INFO] [Init] ") + written);

        // In the day's file: one line for the record, one for its error.
        test::IsolatedHome home;
        LoggerManager &m = LoggerManager::instance();
        m.init(QDate(2025, 3, 7));
        m.attachRecordWriter();
        Logger(QStringLiteral("Peer")).warning(message, message);
        m.flush();
        QFile file(m.logFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        m.shutdownForTests();
        QCOMPARE(lines.size(), 3); // the last is empty
        QVERIFY(lines[0].endsWith(written.toUtf8()));
        QCOMPARE(lines[1], written.toUtf8());
        QVERIFY(!lines[0].contains('\0') && !lines[1].contains('\0'));
    }

    void dayFileKeepsOnlyTodayAndWritesRecords()
    {
        test::IsolatedHome home;
        auto &m = LoggerManager::instance();
        const QString dir = home.appSupportDir() + QStringLiteral("/kvr/log");
        QDir().mkpath(dir);
        for (const char *name : {"kvr-app-2025-3-6.log", "notes.txt"}) {
            QFile f(dir + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        m.init(QDate(2025, 3, 7));
        m.attachRecordWriter();
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("kvr-app-2025-3-7.log")});
        QCOMPARE(m.logFile(), dir + QStringLiteral("/kvr-app-2025-3-7.log"));

        Logger::setRootLevel(LogLevel::Info);
        const Logger log(QStringLiteral("Init"));
        log.fine(QStringLiteral("hidden unless verbose"));
        log.warning(QStringLiteral("with error"), QStringLiteral("the error text"));
        Logger(QStringLiteral("Container")).info(QStringLiteral("container record"));
        Logger::setRootLevel(LogLevel::All);
        log.fine(QStringLiteral("verbose record"));
        Logger::setRootLevel(LogLevel::Info);

        m.flush(); // lines reach the file through the writer thread
        const QStringList lines = fileLines(m.logFile());
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith(QStringLiteral(" [WARNING] [Init] with error")));
        QCOMPARE(lines[1], QStringLiteral("the error text"));
        QVERIFY(lines[2].endsWith(QStringLiteral("    [FINE] [Init] verbose record")));
        QCOMPARE(m.getAllLogs().size(), 1);
        m.shutdownForTests();
    }

    void linesFromManyThreadsAllArriveInOrder()
    {
        test::IsolatedHome home;
        auto &m = LoggerManager::instance();
        m.init(QDate(2025, 3, 8));
        m.attachRecordWriter();
        m.setRateLimits({0, 0}); // every line, to see their order
        const auto restoreLimits = qScopeGuard([&m] { m.setRateLimits({}); });
        constexpr int perThread = 2000;
        QList<QThread *> threads;
        for (int t = 0; t < 3; ++t) {
            threads << QThread::create([t] {
                const Logger log(QStringLiteral("T%1").arg(t));
                for (int i = 0; i < perThread; ++i)
                    log.info(QString::number(i));
            });
            threads.last()->start();
        }
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(20000));
            delete thread;
        }
        m.flush();
        const QStringList lines = fileLines(m.logFile());
        QCOMPARE(lines.size(), 3 * perThread);
        QList<int> next(3, 0);
        for (const QString &line : lines) {
            const qsizetype at = line.indexOf(QStringLiteral("[T"));
            QVERIFY(at > 0);
            const int t = line.mid(at + 2, 1).toInt();
            QCOMPARE(line.mid(line.lastIndexOf(QLatin1Char(' ')) + 1).toInt(), next[t]++);
        }
        m.init(QDate(2025, 3, 9)); // reopening drains what is on its way first
        QCOMPARE(QDir(home.appSupportDir() + QStringLiteral("/kvr/log")).entryList(QDir::Files).size(), 1);
        m.shutdownForTests();
    }

    // One logger writing without pause (a peer sending garbage thousands of
    // times a second) writes a burst, then a few lines a second; the lines
    // left out are counted in the next line it writes. Other loggers are
    // not held back by it.
    void aFloodOfOneLoggerIsCutShort()
    {
        test::IsolatedHome home;
        auto &m = LoggerManager::instance();
        m.init(QDate(2025, 3, 10));
        m.attachRecordWriter();
        const LogRateLimiter::Limits limits;
        QElapsedTimer clock;
        clock.start();
        const Logger flood(QStringLiteral("Flood"));
        for (int i = 0; i < 20000; ++i)
            flood.info(QStringLiteral("malformed datagram from 10.0.0.%1").arg(i % 250));
        const qint64 ms = clock.elapsed();
        Logger(QStringLiteral("Calm")).info(QStringLiteral("still heard"));
        m.flush();
        QStringList lines = fileLines(m.logFile());
        const qsizetype written = lines.filter(QStringLiteral("[Flood] malformed")).size();
        QVERIFY2(written >= limits.burst && written <= limits.burst + 1 + limits.perSecond * (ms / 1000.0 + 1),
                 qPrintable(QString::number(written)));
        QVERIFY(lines.last().endsWith(QStringLiteral("[Calm] still heard")));

        // After a pause the logger is heard again, and says what it left out.
        QTest::qWait(int(2000 / limits.perSecond));
        flood.warning(QStringLiteral("after the pause"));
        flood.info(QStringLiteral("after the pause"));
        m.flush();
        lines = fileLines(m.logFile());
        m.shutdownForTests();
        QVERIFY(lines.last().endsWith(QStringLiteral("[Flood] after the pause")));
        QVERIFY(lines.at(lines.size() - 2).contains(QStringLiteral("    [INFO] [Flood] (")));
        QVERIFY(lines.at(lines.size() - 3).endsWith(QStringLiteral(" [WARNING] [Flood] after the pause")));
        qint64 leftOut = 0;
        for (const QString &line : lines.filter(QStringLiteral("more lines of this logger left out")))
            leftOut += line.section(QStringLiteral("[Flood] ("), 1).section(QLatin1Char(' '), 0, 0).toLongLong();
        QCOMPARE(leftOut + written, 20000);
    }

    // The limiter's arithmetic on a clock of its own: a burst, then the rate;
    // each key on its own.
    void rateLimiterTable_data()
    {
        QTest::addColumn<QList<int>>("atMs");    // when each line of key "a" comes
        QTest::addColumn<QList<int>>("written"); // for each: 0 left out, else 1 + lines left out before it
        QTest::newRow("burst of three") << QList<int>{0, 0, 0} << QList<int>{1, 1, 1};
        QTest::newRow("fourth at once is left out") << QList<int>{0, 0, 0, 0, 0} << QList<int>{1, 1, 1, 0, 0};
        QTest::newRow("one more after half a second")
            << QList<int>{0, 0, 0, 0, 500, 600} << QList<int>{1, 1, 1, 0, 2, 0};
        QTest::newRow("a long pause refills the burst only")
            << QList<int>{0, 0, 0, 10000, 10000, 10000, 10000} << QList<int>{1, 1, 1, 1, 1, 1, 0};
    }
    void rateLimiterTable()
    {
        QFETCH(QList<int>, atMs);
        QFETCH(QList<int>, written);
        LogRateLimiter limiter({3, 2});
        const auto start = LogRateLimiter::Clock::now();
        for (qsizetype i = 0; i < atMs.size(); ++i) {
            const auto verdict = limiter.admit(QStringLiteral("a"), start + std::chrono::milliseconds(atMs[i]));
            QCOMPARE(verdict.write ? 1 + verdict.leftOut : 0, qint64(written[i]));
            // Another key is never held back by "a".
            QVERIFY(limiter.admit(QStringLiteral("b%1").arg(i), start + std::chrono::milliseconds(atMs[i])).write);
        }
    }

    // The day's file never grows past its size: it is moved to ".1" and
    // begun anew, so the log folder holds at most two parts and the newest
    // lines are in the day's file. A restart the same day keeps both.
    void theDaysFileIsBoundedInSize()
    {
        test::IsolatedHome home;
        auto &m = LoggerManager::instance();
        m.init(QDate(2025, 3, 11));
        const QString line = QString(1000, QLatin1Char('x'));
        const int count = int(3 * LoggerManager::kMaxFileBytes / 1000);
        for (int i = 0; i < count; ++i)
            m.addLog(QString::number(i) + line);
        m.flush();
        const QString dir = home.appSupportDir() + QStringLiteral("/kvr/log");
        const QStringList parts = QDir(dir).entryList(QDir::Files, QDir::Name);
        QCOMPARE(parts, (QStringList{"kvr-app-2025-3-11.log", "kvr-app-2025-3-11.log.1"}));
        for (const QString &part : parts)
            QVERIFY(QFileInfo(dir + QLatin1Char('/') + part).size() <= LoggerManager::kMaxFileBytes);
        QVERIFY(fileLines(m.logFile()).last().startsWith(QString::number(count - 1) + QLatin1Char('x')));
        const QString earlier = fileLines(LoggerManager::previousPartOf(m.logFile())).last();
        QVERIFY(earlier.left(earlier.indexOf(QLatin1Char('x'))).toInt() < count - 1);

        m.init(QDate(2025, 3, 11));
        QCOMPARE(QDir(dir).entryList(QDir::Files, QDir::Name), parts);
        m.init(QDate(2025, 3, 12));
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("kvr-app-2025-3-12.log")});
        m.shutdownForTests();
    }

    void inAppLogKeepsTheFirstHundred()
    {
        Container c;
        auto &logs = c.read(discoveryLogsProvider);
        for (int i = 1; i <= 101; ++i)
            logs.addLog(QStringLiteral("entry %1").arg(i));
        QCOMPARE(logs.state().size(), 100);
        QCOMPARE(logs.state().last().log, QStringLiteral("entry 100"));
        logs.clear();
        logs.addLog(QStringLiteral("again"));
        QCOMPARE(logs.state().size(), 1);
        QVERIFY(toString(logs.state().first()).startsWith(QStringLiteral("LogEntry(timestamp: ")));
    }

    // The body of a large offer is one line: the entry keeps its start, the
    // day's file all of it (and a character pair is never cut in half).
    void aLongLineIsCutInMemoryOnly()
    {
        test::IsolatedHome home;
        auto &m = LoggerManager::instance();
        m.init(QDate(2025, 3, 14));
        m.attachRecordWriter();
        Container c;
        auto &logs = c.read(httpLogsProvider);
        const qsizetype limit = InAppLogNotifier::kMaxEntryLength;
        const QString pair = QStringLiteral("\U0001F600");
        const QString offer = QString(limit - 1, QLatin1Char('a')) + pair + QString(3'000'000, QLatin1Char('b'));
        const QString exact(limit, QLatin1Char('c'));
        logs.addLog(offer);
        logs.addLog(exact);
        QCOMPARE(logs.state().size(), 2);
        const QString kept = logs.state().at(0).log;
        QVERIFY2(kept.size() < limit + 64, qPrintable(QString::number(kept.size())));
        QVERIFY(kept.startsWith(QString(limit - 1, QLatin1Char('a')) + QLatin1Char(' ')));
        QVERIFY(kept.contains(QString::number(offer.size() - (limit - 1))));
        QCOMPARE(logs.state().at(1).log, exact);
        m.flush();
        const QStringList lines = fileLines(m.logFile());
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).endsWith(QStringLiteral("[HTTP] ") + offer));
        m.shutdownForTests();
    }
};

QTEST_GUILESS_MAIN(TestLogging)
#include "test_logging.moc"
