/*
 * Tests how a received body becomes a file: which name it gets, when it appears under that name
 * and what stays on disk after a failure. The tests make a FileSaver through saver() in a
 * temporary folder, feed it with write() and end it by finish(), by fail() or by dropping it. They
 * then look at the disk itself with listing() and contents(), so leftovers count as well as
 * results.
 */
#include "core/files/file_error.h"
#include "nearby/transfer/file_saver.h"
#include "nearby/transfer/saving_path.h"
#include "support/test_env.h"

#include <QtTest>

#include <latch>
#include <thread>

using namespace kvr;

namespace {

// Makes files (and folders, for names ending in "/") below root.
void makeEntries(const QString &root, const QStringList &entries)
{
    for (const QString &entry : entries) {
        if (entry.endsWith(QLatin1Char('/'))) {
            // In a helper, a failing QVERIFY returns from the helper only: the test is marked as
            // failed, but its caller runs on.
            QVERIFY(QDir(root).mkpath(entry));
            continue;
        }
        // For a name without a folder, path() is ".", so this creates nothing new.
        QDir(root).mkpath(QFileInfo(entry).path());
        QFile f(root + QLatin1Char('/') + entry);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // receivedNames() looks for this text again at the end, to prove that no existing file was
        // overwritten.
        f.write("old");
    }
}

// A file that cannot be opened yields a marker instead of empty bytes, so a comparison tells a
// missing file from an empty one.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every entry below root, relative, sorted.
QStringList listing(const QString &root)
{
    QStringList out;
    // Hidden adds names that begin with a dot and System adds dangling links, so such leftovers
    // are seen too. Without FollowSymlinks the walk does not enter linked folders.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Creation itself may throw FileError: the tests of refused names expect the error here, before
// any byte is written.
std::shared_ptr<FileSaver> saver(const QString &dir, const QString &name, qint64 size,
                                 std::optional<qint64> modified = {}, FileSaver::Progress progress = {})
{
    return FileSaver::create(dir, name, size, modified, std::move(progress));
}

} // namespace

// QtTest runs the slots on one object, receivedNames() once per data row, so m_home lasts through
// all of them while each run makes its own temporary folder.
class TestFileSaving : public QObject {
    Q_OBJECT
    test::IsolatedHome m_home; // the key of the temporary names is kept there

private slots:
    // The name rules: cleaning, sub-folders, numbering. An empty expected
    // path means the name is refused and nothing is created.
    void receivedNames_data()
    {
        QTest::addColumn<QString>("desired");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");
        const QStringList none;
        QTest::newRow("plain") << "a.txt" << none << "a.txt";
        QTest::newRow("clash") << "a.txt" << QStringList{"a.txt"} << "a-2.txt";
        QTest::newRow("second clash") << "report.pdf" << QStringList{"report.pdf", "report-2.pdf"} << "report-3.pdf";
        // Only a numbered name gets its extension lower-cased: the "unicode" row keeps .JPG
        // because its name is free.
        QTest::newRow("numbered extension lower-cased") << "Photo.JPG" << QStringList{"Photo.JPG"} << "Photo-2.jpg";
        // A number already in the name is counted on, which gives scan-3 and not scan-2-2.
        QTest::newRow("renumbered from its base") << "scan-2.png" << QStringList{"scan-2.png"} << "scan-3.png";
        QTest::newRow("no extension") << "archive" << QStringList{"archive"} << "archive-2";
        QTest::newRow("folder of that name") << "docs" << QStringList{"docs/"} << "docs-2";
        // The existing a.txt lies one folder higher, so it is no clash and no number is added.
        QTest::newRow("sub-folder") << "docs/a.txt" << QStringList{"a.txt"} << "docs/a.txt";
        QTest::newRow("clash in a sub-folder") << "docs/a.txt" << QStringList{"docs/a.txt"} << "docs/a-2.txt";
        QTest::newRow("deep sub-folders") << "a/b/c/d.bin" << none << "a/b/c/d.bin";
        QTest::newRow("parent parts") << "../x" << none << "x";
        QTest::newRow("many parent parts") << "../../x.txt" << none << "x.txt";
        QTest::newRow("absolute") << "/etc/passwd" << none << "etc/passwd";
        // Parent parts are dropped, not resolved: a/../../b resolved would climb above the folder,
        // while dropping both leaves a/b.
        QTest::newRow("climbing in the middle") << "a/../../b" << none << "a/b";
        QTest::newRow("dot and empty parts") << "./a//./b" << none << "a/b";
        QTest::newRow("trailing slash") << "docs/" << none << "docs";
        QTest::newRow("drive") << "C:/Users/x.txt" << none << "Users/x.txt";
        // Only the forward slash separates parts, so the dots between backslashes are ordinary
        // text within one file name.
        QTest::newRow("backslashes stay in the name") << "a\\..\\b" << none << "a\\..\\b";
        QTest::newRow("unicode") << "照片/夏天.JPG" << none << "照片/夏天.JPG";
        QTest::newRow("empty") << "" << none << "";
        QTest::newRow("dot") << "." << none << "";
        QTest::newRow("dot dot") << ".." << none << "";
        QTest::newRow("root only") << "/" << none << "";
        QTest::newRow("only climbing") << "../.." << none << "";
        // A control character refuses the whole name, wherever it stands; it is not stripped out.
        QTest::newRow("newline") << "a\nb.txt" << none << "";
        // Put together from a QChar because a plain literal would end at the NUL when converted to
        // QString.
        QTest::newRow("nul") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << none << "";
        QTest::newRow("escape") << "\x1b[31mred" << none << "";
        QTest::newRow("delete") << "a\x7f" << none << "";
        QTest::newRow("C1 control") << QString(QStringLiteral("a") + QChar(0x85)) << none << "";
        QTest::newRow("control in a folder part") << "do\tcs/a.txt" << none << "";
        // A file stands where a folder is needed. The folder part is not numbered to get around
        // it; the name is refused.
        QTest::newRow("folder part is a file") << "a.txt/b" << QStringList{"a.txt"} << "";

        // Names longer than a folder entry may be (255 bytes) lose the end of
        // their stem, cut between characters; the extension and the number stay.
        const QString bao = QStringLiteral("报");
        // 84 characters of 3 bytes and ".txt" make 256 bytes, one too many. A whole character
        // goes, which leaves 249 + 4 = 253.
        QTest::newRow("256-byte Chinese name") << bao.repeated(84) + ".txt" << none << bao.repeated(83) + ".txt";
        // "-2" fits into the two bytes left over: 249 + 2 + 4 = 255, so no further character is
        // lost.
        QTest::newRow("256-byte Chinese name twice")
            << bao.repeated(84) + ".txt" << QStringList{bao.repeated(83) + ".txt"} << bao.repeated(83) + "-2.txt";
        const QString a255 = QString(251, 'a') + ".txt";
        QTest::newRow("255-byte name") << a255 << none << a255;
        // The name is already full, so the number takes its room from the stem: 249 + 2 + 4 = 255.
        QTest::newRow("255-byte name twice") << a255 << QStringList{a255} << QString(249, 'a') + "-2.txt";
        // With -2 to -9 taken the number grows to three bytes, and the stem gives up one more: 248
        // + 3 + 4 = 255.
        QTest::newRow("255-byte name ten times") << a255
                                                 << QStringList{a255,
                                                                QString(249, 'a') + "-2.txt",
                                                                QString(249, 'a') + "-3.txt",
                                                                QString(249, 'a') + "-4.txt",
                                                                QString(249, 'a') + "-5.txt",
                                                                QString(249, 'a') + "-6.txt",
                                                                QString(249, 'a') + "-7.txt",
                                                                QString(249, 'a') + "-8.txt",
                                                                QString(249, 'a') + "-9.txt"}
                                                 << QString(248, 'a') + "-10.txt";
        const QString accented = QStringLiteral("e\u0301").repeated(90); // 3 bytes a letter
        // 83 letters and ".txt" take 253 bytes. The next "e" alone would still fit in the two
        // bytes left, so a cut that looks only at code points would keep it without its accent.
        QTest::newRow("letter with its accent stays whole")
            << accented + ".txt" << none << QStringLiteral("e\u0301").repeated(83) + ".txt";
        const QString smile = QStringLiteral("\U0001F600"); // 4 bytes, two UTF-16 units
        // 64 emoji take 256 bytes; dropping one whole leaves 252, with no surrogate pair split.
        QTest::newRow("emoji without extension") << smile.repeated(64) << none << smile.repeated(63);
        // An extension this long could never fit, so the name is cut at its end like one without
        // an extension: 2 + 253 = 255.
        QTest::newRow("long extension is not kept") << "a." + QString(300, 'x') << none << "a." + QString(253, 'x');
        // The limit holds for each part by itself, so the cut folder name leaves a.txt as it is.
        QTest::newRow("long folder name") << QString(300, 'd') + "/a.txt" << none << QString(255, 'd') + "/a.txt";
        // A name 200,000 folders deep keeps the outermost 32.
        QTest::newRow("deep path") << QStringLiteral("d/").repeated(200000) + "x.txt" << none
                                   << QStringLiteral("d/").repeated(kMaxFolderDepth) + "x.txt";
    }
    void receivedNames()
    {
        QFETCH(QString, desired);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        makeEntries(dir.path(), existing);
        const QStringList before = listing(dir.path());
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(FileError, saver(dir.path(), desired, 0));
            // Compares the whole tree, so a sub-folder created before the refusal would show up as
            // well.
            QCOMPARE(listing(dir.path()), before);
            return;
        }
        auto s = saver(dir.path(), desired, 3);
        // Exactly the three bytes offered to saver(); finish() throws on a shorter body.
        s->write("new", 3);
        // Nothing stands under the name while the file is written.
        if (!existing.contains(expected))
            QVERIFY(!QFileInfo::exists(dir.path() + QLatin1Char('/') + expected));
        s->finish();
        QCOMPARE(s->path(), dir.path() + QLatin1Char('/') + expected);
        QCOMPARE(contents(s->path()), QByteArray("new"));
        // The listing includes sub-folders, so a temporary file left at any depth is found.
        for (const QString &entry : listing(dir.path()))
            QVERIFY2(!isReceivingTempName(QFileInfo(entry).fileName()), qPrintable(entry));
        for (const QString &e : existing)
            if (!e.endsWith(QLatin1Char('/')))
                QCOMPARE(contents(dir.path() + QLatin1Char('/') + e), QByteArray("old"));
    }

    void missingReceiveFolderIsCreated()
    {
        QTemporaryDir dir;
        // Two folder levels are missing here, and a size of 0 allows finish() without any write.
        auto s = saver(dir.path() + QStringLiteral("/new/folder"), QStringLiteral("a"), 0);
        s->finish();
        QVERIFY(QFileInfo(dir.path() + QStringLiteral("/new/folder/a")).isFile());
    }

    void linksAreNeverFollowedOutOfTheFolder()
    {
        QTemporaryDir dest;
        QTemporaryDir outside;
        QVERIFY(QFile::link(outside.path(), dest.path() + QStringLiteral("/out")));
        QVERIFY_THROWS_EXCEPTION(FileError, saver(dest.path(), QStringLiteral("out/x.txt"), 1));
        // This name would need a new folder beyond the link; the empty listing below shows that
        // not even that was made.
        QVERIFY_THROWS_EXCEPTION(FileError, saver(dest.path(), QStringLiteral("out/sub/x.txt"), 1));
        QCOMPARE(listing(outside.path()), QStringList());

        // A link standing where the file would go is a taken name, dangling or not.
        const QString target = outside.path() + QStringLiteral("/target.txt");
        // The target does not exist, and QFileInfo::exists() answers false for such a link, so a
        // plain existence check would call the name free.
        QVERIFY(QFile::link(target, dest.path() + QStringLiteral("/dangling.txt")));
        auto s = saver(dest.path(), QStringLiteral("dangling.txt"), 2);
        // path() already gives the numbered name, before anything is written.
        QCOMPARE(s->path(), dest.path() + QStringLiteral("/dangling-2.txt"));
        s->write("hi", 2);
        s->finish();
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(listing(outside.path()), QStringList());
    }

    // Eight threads ask for the same name at once, twenty times over, and 160 separate files must
    // come out. The folder is kept between rounds, so later rounds also meet the names taken
    // earlier.
    void concurrentWritersOfOneNameGetDifferentFiles()
    {
        QTemporaryDir dir;
        constexpr int writers = 8;
        constexpr int rounds = 20;
        QStringList paths;
        std::mutex lock;
        std::atomic<int> failures{0};
        for (int round = 0; round < rounds; ++round) {
            // Holds the threads back until all eight have arrived, so that their creations overlap
            // as far as possible.
            std::latch start(writers);
            std::vector<std::thread> threads;
            for (int w = 0; w < writers; ++w) {
                // w is copied because the loop goes on changing it. The references stay valid
                // since the threads are joined before the round ends.
                threads.emplace_back([&, w] {
                    start.arrive_and_wait();
                    try {
                        auto s = saver(dir.path(), QStringLiteral("same/clash.bin"), 1);
                        const char byte = char('a' + w);
                        s->write(&byte, 1);
                        s->finish();
                        std::lock_guard guard(lock);
                        paths << s->path();
                    } catch (...) {
                        // An exception leaving a thread's function would end the whole program, so
                        // failures are counted here and checked after the joins.
                        ++failures;
                    }
                });
            }
            for (auto &t : threads)
                t.join();
        }
        QCOMPARE(failures.load(), 0);
        QCOMPARE(paths.size(), writers * rounds);
        // A set drops repeats, so an equal size means that no two writers were given the same
        // path.
        QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), writers * rounds);
        // The count on disk also rules out leftover temporary files.
        QCOMPARE(listing(dir.path() + QStringLiteral("/same")).size(), writers * rounds);
        for (const QString &p : paths)
            QCOMPARE(contents(p).size(), 1);
    }

    void writesTheBodyInChunks()
    {
        QTemporaryDir dir;
        QByteArray body;
        for (int i = 0; i < 100000; ++i)
            body.append(char(i * 7));
        // Held by its base type, so the body goes through the BodySink interface.
        std::shared_ptr<BodySink> sink = saver(dir.path(), QStringLiteral("big.bin"), body.size());
        // 100000 bytes make 24 chunks of 4096 and a last one of 1696.
        for (qsizetype at = 0; at < body.size(); at += 4096)
            sink->write(body.constData() + at, std::min<qsizetype>(4096, body.size() - at));
        sink->finish();
        QCOMPARE(contents(dir.path() + QStringLiteral("/big.bin")), body);
    }

    void aBodyLongerThanOfferedFailsAndLeavesNothing()
    {
        QTemporaryDir dir;
        auto s = saver(dir.path(), QStringLiteral("a.bin"), 10);
        s->write("12345", 5);
        // 5 + 6 = 11 bytes, one more than the 10 offered.
        QVERIFY_THROWS_EXCEPTION(FileError, s->write("123456", 6));
        QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/a.bin")));
        // The failure is final: a single byte would fit beside the first five, yet it is refused
        // too.
        QVERIFY_THROWS_EXCEPTION(FileError, s->write("1", 1));
        QVERIFY_THROWS_EXCEPTION(FileError, s->finish());
        QVERIFY(!s->isFinished());
        QCOMPARE(listing(dir.path()), QStringList());
    }

    void aShortBodyFailsAndLeavesNothing()
    {
        QTemporaryDir dir;
        auto s = saver(dir.path(), QStringLiteral("docs/a.bin"), 10);
        s->write("12345", 5);
        QVERIFY_THROWS_EXCEPTION(FileError, s->finish());
        // The temporary file is gone, but the sub-folder made for it stays.
        QCOMPARE(listing(dir.path()), QStringList{"docs"});
    }

    void aBrokenOrAbandonedBodyLeavesNothing()
    {
        QTemporaryDir dir;
        auto broken = saver(dir.path(), QStringLiteral("a.bin"), 10);
        broken->write("123", 3);
        broken->fail();
        QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/a.bin")));
        {
            // The inner scope drops the last reference to an unfinished saver, which must remove
            // its file without a call to fail().
            auto abandoned = saver(dir.path(), QStringLiteral("b.bin"), 10);
            abandoned->write("123", 3);
            QCOMPARE(listing(dir.path()).size(), 1);
            QVERIFY(isReceivingTempName(listing(dir.path()).first()));
        }
        QCOMPARE(listing(dir.path()), QStringList());

        // fail() after a finished save keeps the file.
        auto done = saver(dir.path(), QStringLiteral("c.bin"), 1);
        done->write("x", 1);
        done->finish();
        done->fail();
        QCOMPARE(contents(dir.path() + QStringLiteral("/c.bin")), QByteArray("x"));
    }

    void emptyFileReportsOnceAtTheEnd()
    {
        QTemporaryDir dir;
        QList<qint64> reports;
        auto s = saver(dir.path(), QStringLiteral("empty"), 0, {}, [&](qint64 n) { reports << n; });
        // Waits longer than the 100 ms between reports, so an early report would show up as an
        // extra entry.
        QTest::qWait(150);
        s->finish();
        QCOMPARE(reports, QList<qint64>{0});
        QCOMPARE(QFileInfo(dir.path() + QStringLiteral("/empty")).size(), 0);
        // With a size of 0 the very first byte is already too many.
        QVERIFY_THROWS_EXCEPTION(FileError, saver(dir.path(), QStringLiteral("x"), 0)->write("a", 1));
    }

    void progressIsThrottledTo100Ms()
    {
        QTemporaryDir dir;
        constexpr int chunks = 40;
        QList<qint64> reports;
        QList<qint64> times;
        QElapsedTimer clock;
        clock.start();
        auto s = saver(dir.path(), QStringLiteral("slow.bin"), chunks * 10, {}, [&](qint64 n) {
            reports << n;
            times << clock.elapsed();
        });
        // 40 pauses of 10 ms last at least 400 ms, enough for the two reports expected below.
        for (int i = 0; i < chunks; ++i) {
            s->write("0123456789", 10);
            QThread::msleep(10);
        }
        QVERIFY(reports.size() >= 2);
        for (int i = 1; i < times.size(); ++i)
            QVERIFY2(times[i] - times[i - 1] >= 100, qPrintable(QString::number(times[i] - times[i - 1])));
        // At most one report per full 100 ms, plus one for a report at the very start: 450 ms
        // allow 5.
        QVERIFY(reports.size() <= clock.elapsed() / 100 + 1);
        QVERIFY(std::is_sorted(reports.begin(), reports.end()));
        // Counted before finish(), because the closing report comes at once, however short the
        // time since the last one.
        const auto whileWriting = reports.size();
        s->finish();
        QCOMPARE(reports.size(), whileWriting + 1);
        QCOMPARE(reports.last(), qint64(chunks * 10));
    }

    void modificationTimeIsSet()
    {
        QTemporaryDir dir;
        // The odd 123 ms show that the time is kept to the millisecond and not cut to whole
        // seconds.
        const qint64 when = 1600000000123;
        auto s = saver(dir.path(), QStringLiteral("t.txt"), 1, when);
        s->write("x", 1);
        s->finish();
        QCOMPARE(QFileInfo(s->path()).lastModified().toMSecsSinceEpoch(), when);

        // A time before 1970 with a fraction: -1500 ms is second -2 plus 500 ms, so rounding
        // toward zero would give a wrong time.
        auto old = saver(dir.path(), QStringLiteral("old.txt"), 0, qint64(-1500));
        old->finish();
        QCOMPARE(QFileInfo(old->path()).lastModified().toMSecsSinceEpoch(), qint64(-1500));
    }
};

// Makes a main() with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestFileSaving)
#include "tst_file_saving.moc"
