/*
 * Exercises the small helpers of the core library with Qt Test: validation, text matching, path
 * and icon lookup, generated names and ids, time, and commands run with admin rights. A slot
 * ending in _data fills a table, and QTest then runs the slot of the same base name once per row,
 * so column names and types must match the QFETCH lines. The other slots build their own input.
 * The two command tests steer the outcome through the search directory they hand to the runner, so
 * the real pkexec plays no part.
 */
#include "core/i18n/translations.h"
#include "core/logging/logger.h"
#include "core/util/alias_generator.h"
#include "core/util/cmd_helper.h"
#include "core/util/device_icon.h"
#include "core/util/format_utils.h"
#include "core/util/path_folder.h"
#include "core/util/regex_utils.h"
#include "core/util/sleep_async.h"
#include "core/util/storage_permission.h"
#include "core/util/user_agent_analyzer.h"
#include "core/util/uuids.h"
#include "core/util/validation.h"

#include "support/await_future.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace kvr;

namespace {

// Lets a plain QString column expect "no answer", which stays distinct from an answer that is an
// empty string.
const QString kNoAnswer = QStringLiteral("<none>");

// Flattening the optional lets QCOMPARE print both texts when a row fails.
QString orNone(const std::optional<QString> &v) { return v.value_or(kNoAnswer); }

} // namespace

class TestUtilities : public QObject {
    Q_OBJECT

private slots:
    // Both edges of the inclusive range are covered: 1024 and 65535 pass, while 1023 and 65536 get
    // the range message.
    void checkPort_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("message");
        const QString range = QStringLiteral("端口必须在1024到65535之间");
        const QString notNumber = QStringLiteral("不是合法的正数自然数");
        QTest::newRow("lowest") << "1024" << true << "success";
        QTest::newRow("highest") << "65535" << true << "success";
        QTest::newRow("default") << "53317" << true << "success";
        QTest::newRow("below") << "1023" << false << range;
        QTest::newRow("above") << "65536" << false << range;
        // A leading minus still counts as a number, so this row expects the range message and not
        // the one for malformed text.
        QTest::newRow("negative") << "-5" << false << range;
        QTest::newRow("letters") << "80a" << false << notNumber;
        QTest::newRow("empty") << "" << false << notNumber;
        QTest::newRow("decimal point") << "8080.5" << false << notNumber;
        // Too large for a 64-bit integer, so it is reported as not being a number and not as out
        // of range.
        QTest::newRow("huge") << "99999999999999999999999" << false << notNumber;
    }
    void checkPort()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, message);
        // The qualifier is needed: inside the class the bare name finds this slot, which takes no
        // arguments and hides the function.
        const ValidateResult result = kvr::checkPort(text);
        QCOMPARE(result.valid, valid);
        QCOMPARE(result.message, message);
    }

    // An address may stand anywhere in the text, so surrounding characters do not make a row
    // invalid.
    void checkIP_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("address") << "192.168.1.10" << true;
        QTest::newRow("trailing text") << "1.2.3.4x" << true;
        QTest::newRow("inside text") << "ip: 10.0.0.255 port" << true;
        QTest::newRow("three parts") << "256.1.1" << false;
        // A search could start inside the first number, at 56, but the next part would still have
        // to be 256, which is above 255, so no position matches.
        QTest::newRow("out of range") << "256.256.256.256" << false;
        QTest::newRow("empty") << "" << false;
    }
    void checkIP()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const ValidateResult result = kvr::checkIP(text);
        QCOMPARE(result.valid, valid);
        // Success leaves the message empty here, whereas checkPort answers "success".
        QCOMPARE(result.message, valid ? QString() : QStringLiteral("ip不符合规范"));
    }

    // The info column joins both answers as "Chrome (Windows)", falls back to whichever one is
    // known, and reads "Unknown" when there is neither.
    void userAgent_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("browser");
        QTest::addColumn<QString>("info");
        QTest::newRow("chrome on windows") << "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, "
                                              "like Gecko) Chrome/120.0 Safari/537.36"
                                           << "Windows"
                                           << "Chrome"
                                           << "Chrome (Windows)";
        // The text holds both system names, so the result depends on the order of the checks:
        // Windows has to win.
        QTest::newRow("windows before android") << "Windows Android"
                                                << "Windows" << kNoAnswer << "Windows";
        // Macintosh and iPad both occur; the expected answer follows Macintosh.
        QTest::newRow("ipad that says macintosh")
            << "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15) iPad Version/17.0 Safari/605.1.15"
            << "macOS"
            << "Safari"
            << "Safari (macOS)";
        QTest::newRow("iphone") << "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0) Mobile"
                                << "iOS" << kNoAnswer << "iOS";
        QTest::newRow("firefox on linux") << "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0"
                                          << "Linux"
                                          << "Firefox"
                                          << "Firefox (Linux)";
        // Chrome, Safari and Edg marks all occur and Chrome wins; the "edge alone" row shows that
        // Edg is recognised when it stands by itself.
        QTest::newRow("edge reads as chrome") << "Chrome/120.0 Safari/537.36 Edg/120.0" << kNoAnswer << "Chrome"
                                              << "Chrome";
        QTest::newRow("opera alone") << "OPR/100" << kNoAnswer << "Opera"
                                     << "Opera";
        QTest::newRow("edge alone") << "Edg/120" << kNoAnswer << "Edge"
                                    << "Edge";
        QTest::newRow("old explorer") << "Mozilla/4.0 (compatible; MSIE 8.0; Trident/4.0)" << kNoAnswer
                                      << "Internet Explorer"
                                      << "Internet Explorer";
        QTest::newRow("insomnia") << "insomnia/2023.5.8" << kNoAnswer << "Insomnia"
                                  << "Insomnia";
        QTest::newRow("case sensitive") << "chrome x11 win" << kNoAnswer << kNoAnswer << "Unknown";
        QTest::newRow("no header") << "" << kNoAnswer << kNoAnswer << "Unknown";
    }
    void userAgent()
    {
        QFETCH(QString, agent);
        QFETCH(QString, os);
        QFETCH(QString, browser);
        QFETCH(QString, info);
        QCOMPARE(orNone(UserAgentAnalyzer::getOS(agent)), os);
        QCOMPARE(orNone(UserAgentAnalyzer::getBrowser(agent)), browser);
        QCOMPARE(UserAgentAnalyzer::deviceInfo(agent), info);
    }

    // The whole text has to be a link, so a word before it or a line break after it fails the
    // match. The scheme is optional and its case does not matter.
    void linkPattern_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("link");
        QTest::newRow("https") << "https://example.com" << true;
        QTest::newRow("mixed case scheme") << "HtTpS://example.com/a/b?x=1&y=2" << true;
        QTest::newRow("ftp with port") << "ftp://files.example.org:2121/pub" << true;
        QTest::newRow("bare host") << "www.example.com" << true;
        QTest::newRow("trailing slash") << "example.com/" << true;
        QTest::newRow("plain words") << "hello world" << false;
        QTest::newRow("text around link") << "see https://example.com" << false;
        // In a regular expression a plain $ also matches just before a final line break; this row
        // fails if the pattern is anchored that way.
        QTest::newRow("final line break") << "https://example.com\n" << false;
        QTest::newRow("tld too long") << "example.abcdefg" << false;
        QTest::newRow("no tld") << "localhost" << false;
    }
    void linkPattern()
    {
        QFETCH(QString, text);
        QFETCH(bool, link);
        QCOMPARE(RegVal::hasMatch(text), link);
    }

    // The comparison forgives one trailing slash, so "/" equals the empty path while "/a/b//"
    // still differs from "/a/b". The parent is whatever stands before the last slash, without any
    // clean-up of the path.
    void pathFolder()
    {
        QVERIFY(PathFolder::isSameDir(QStringLiteral("/a/b/"), QStringLiteral("/a/b")));
        QVERIFY(PathFolder::isSameDir(QStringLiteral("/"), QStringLiteral("")));
        QVERIFY(!PathFolder::isSameDir(QStringLiteral("/a/b//"), QStringLiteral("/a/b")));
        QVERIFY(!PathFolder::isSameDir(QStringLiteral("/a/b"), QStringLiteral("/a/c")));
        QCOMPARE(PathFolder::extractParentDir(QStringLiteral("/a/b")), QStringLiteral("/a"));
        // The last slash ends the text, so cutting there removes just the slash and the result is
        // the same directory, not "/a".
        QCOMPARE(PathFolder::extractParentDir(QStringLiteral("/a/b/")), QStringLiteral("/a/b"));
        // The last slash is at index 0, so nothing is left before it; the answer is empty and not
        // "/". Text without a slash, as in the next check, comes back whole.
        QCOMPARE(PathFolder::extractParentDir(QStringLiteral("/a")), QString());
        QCOMPARE(PathFolder::extractParentDir(QStringLiteral("abc")), QStringLiteral("abc"));
        QCOMPARE(PathFolder::extractParentDir(QString()), QString());
    }

    // A missing model needs its own column, because a QString column cannot hold an empty
    // optional.
    void deviceIcon_data()
    {
        QTest::addColumn<bool>("hasModel");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("icon");
        QTest::newRow("no model, mobile") << false << ""
                                          << "mobile"
                                          << "";
        QTest::newRow("windows") << true << "Windows"
                                 << "desktop"
                                 << "assets/img/windows.svg";
        QTest::newRow("linux") << true << "Linux"
                               << "desktop"
                               << "assets/img/linux.svg";
        QTest::newRow("mac") << true << "macOS"
                             << "desktop"
                             << "assets/img/mac.svg";
        QTest::newRow("iphone") << true << "iPhone"
                                << "mobile"
                                << "assets/img/ios.svg";
        QTest::newRow("contains ios") << true << "iOS 17"
                                      << "mobile"
                                      << "assets/img/ios.svg";
        QTest::newRow("harmony") << true << "ohos"
                                 << "mobile"
                                 << "assets/img/ohos.svg";
        // A model that is not recognised falls back on the type: a mobile device gets the Android
        // picture, a desktop gets none.
        QTest::newRow("other phone") << true << "Pixel 8"
                                     << "mobile"
                                     << "assets/img/android.svg";
        QTest::newRow("other desktop") << true << "FreeBSD"
                                       << "desktop"
                                       << "";
        // Lower case is not recognised, so this ends in the same desktop fallback as FreeBSD.
        QTest::newRow("model case matters") << true << "windows"
                                            << "desktop"
                                            << "";
    }
    void deviceIcon()
    {
        QFETCH(bool, hasModel);
        QFETCH(QString, model);
        QFETCH(QString, type);
        QFETCH(QString, icon);
        const std::optional<QString> m = hasModel ? std::optional<QString>(model) : std::nullopt;
        QCOMPARE(getDeviceIcon(m, type), icon);
        // Each picture is an asset of the application that draws.
        if (!icon.isEmpty())
            QVERIFY2(!QImage(QStringLiteral(":/") + icon).isNull(), qPrintable(icon));
    }

    // An alias is one adjective and one fruit with a single space between them, so a list word
    // containing a space would break the split into two parts.
    void randomAliasUsesTheWordLists()
    {
        const QStringList adjectives = t().aliasAdjectives();
        const QStringList fruits = t().aliasFruits();
        // The sizes are fixed here and again after the loop; adding or removing a word means
        // changing both places.
        QCOMPARE(adjectives.size(), 38);
        QCOMPARE(fruits.size(), 26);
        QSet<QString> firstWords;
        QSet<QString> secondWords;
        // One given adjective is missed by all draws with a chance of (37/38)^3000, about e^-80,
        // so a failure points at the generator and not at bad luck.
        for (int i = 0; i < 3000; ++i) {
            const QStringList parts = generateRandomAlias().split(QLatin1Char(' '));
            QCOMPARE(parts.size(), 2);
            QVERIFY2(adjectives.contains(parts[0]), qPrintable(parts[0]));
            QVERIFY2(fruits.contains(parts[1]), qPrintable(parts[1]));
            firstWords.insert(parts[0]);
            secondWords.insert(parts[1]);
        }
        // 3000 uniform draws reach every word with overwhelming likelihood.
        QCOMPARE(firstWords.size(), 38);
        QCOMPARE(secondWords.size(), 26);
    }

    // Upload tokens and file ids: random version 4 UUIDs in their text form, all different.
    void uuidsInBulk()
    {
        QVERIFY(newUuids(0).isEmpty());
        const QStringList uuids = newUuids(2000);
        QCOMPARE(uuids.size(), 2000);
        // The set drops duplicates, so an unchanged size proves that all the ids differ.
        QCOMPARE(QSet<QString>(uuids.cbegin(), uuids.cend()).size(), 2000);
        for (const QString &text : uuids) {
            const QUuid uuid(text);
            // Text that does not parse gives a null QUuid, which prints as zeros, so this round
            // trip also checks the form: lower case, hyphens, no braces.
            QCOMPARE(uuid.toString(QUuid::WithoutBraces), text);
            QCOMPARE(uuid.version(), QUuid::Random);
            QCOMPARE(uuid.variant(), QUuid::DCE);
        }
    }

    // Local time changes how the moment is shown, not its milliseconds since the epoch, so both
    // checks hold in any time zone.
    void timeStampIsLocalTime()
    {
        const QDateTime t = FormatUtils::timeStampFromJson(1700000000123);
        QCOMPARE(t.timeSpec(), Qt::LocalTime);
        QCOMPARE(t.toMSecsSinceEpoch(), qint64(1700000000123));
    }

    void sleepAsyncWaits()
    {
        QElapsedTimer timer;
        timer.start();
        QFuture<void> sleep = sleepAsync(60);
        QVERIFY(!sleep.isFinished());
        // QTRY_VERIFY keeps the event loop running while it polls, so a future that depends on a
        // timer can finish.
        QTRY_VERIFY(sleep.isFinished());
        // elapsed() counts whole milliseconds, so a wait ending a fraction early reads 59; hence
        // one millisecond of slack.
        QVERIFY(timer.elapsed() >= 59);
    }

    // Both the default argument and an explicit false have to give true.
    void storagePermissionOnDesktop()
    {
        QVERIFY(requestStoragePermission());
        QVERIFY(requestStoragePermission(false));
    }

    // The commands run through pkexec and one shell, with the runner's
    // search path as PATH; pkexec's exit code comes back.
    void adminCommandRunsPkexecWithJoinedCommands()
    {
        QTemporaryDir bin;
        const QString out = bin.filePath(QStringLiteral("args.txt"));
        QFile script(bin.filePath(QStringLiteral("pkexec")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script writes PATH and then each argument on a line of its own. arg() fills %1 and
        // leaves %s alone, since no digit follows. PATH holds just the temporary directory, so the
        // script can rely on shell built-ins such as printf but not on other programs.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$PATH\" \"$@\" > '%1'\nexit 126\n").arg(out).toUtf8());
        // Closing flushes the text, so the script is complete before it is run.
        script.close();
        // A newly created file is not executable, and the runner could not start it without the
        // owner's execute right.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        const QStringList commands{QStringLiteral("ufw allow 53317/tcp"), QStringLiteral("ufw allow 53317/udp")};
        const CommandResult result = test::await(runCommandAsAdmin(CommandRunner({bin.path()}), commands));
        QVERIFY(result.started);
        // The process did run, so started is true although the code reports a failure.
        QCOMPARE(result.exitCode, 126);
        QFile args(out);
        QVERIFY(args.open(QIODevice::ReadOnly));
        // The commands arrive as one argument joined by &&, so the second runs only if the first
        // succeeds.
        QCOMPARE(QString::fromUtf8(args.readAll()),
                 bin.path() + QStringLiteral("\n/bin/sh\n-c\nufw allow 53317/tcp && ufw allow 53317/udp\n"));
    }

    // No pkexec exists in the empty directory, so the start fails; the future still delivers a
    // result, with started false, and does not throw.
    void adminCommandFailureIsLogged()
    {
        QTemporaryDir empty;
        QList<LogRecord> records;
        // No filter on the logger name: the size check below therefore also says that nothing else
        // was logged meanwhile.
        const int id = Logger::addListener([&](const LogRecord &r) { records.append(r); });
        const CommandResult result =
            test::await(runCommandAsAdmin(CommandRunner({empty.path()}), {QStringLiteral("true")}));
        // Removed before the first check, because a failing check returns from the slot at once
        // and would leave a listener that refers to a destroyed list.
        Logger::removeListener(id);
        QVERIFY(!result.started);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].level, LogLevel::Warning);
        QCOMPARE(records[0].loggerName, QStringLiteral("CmdHelper"));
        QCOMPARE(records[0].message, QStringLiteral("Could not run command as admin"));
        QVERIFY(!records[0].error.isEmpty());
    }
};

// Runs on QCoreApplication: that gives futures and timers an event loop without a display, and
// QImage needs no more. The .moc include below is required because a Q_OBJECT class is declared in
// a .cpp file.
QTEST_GUILESS_MAIN(TestUtilities)
#include "test_utilities.moc"
