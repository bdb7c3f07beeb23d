// The view of a waiting offer and the name rules of the receive screens.

#include "core/files/file_error.h"
#include "core/util/web_link.h"
#include "home/receive/receive_names.h"
#include "home/receive/receive_view_state.h"
#include "nearby/transfer/file_saver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kvr;

namespace {

// Builds an offer with one file per name. A preview turns every file into a text file carrying
// that same preview; without one they are all of type other. Ids come from the position, so
// repeated names would still be separate entries.
ReceiveSessionState sessionOf(const QStringList &names, std::optional<QString> preview = std::nullopt)
{
    ReceiveSessionState session;
    session.sessionId = QStringLiteral("s1");
    session.sender.ip = QStringLiteral("192.168.1.23");
    session.sender.alias = QStringLiteral("Phone");
    // The first id is f9999, the second f9998, and selectionStates spells both out, so a change of
    // scheme must be made there too. The padding to four digits keeps string order equal to number
    // order.
    for (qsizetype i = 0; i < names.size(); ++i) {
        ReceivingFile file;
        // Ids sort against the offer's order: the views must follow the offer.
        file.file.id = QStringLiteral("f%1").arg(9999 - i, 4, 10, QLatin1Char('0'));
        file.file.fileName = names.at(i);
        // 1536 is 1.5 times 1024, which selectionStates expects to see shown as "1.5 KB".
        file.file.size = 1536;
        file.file.fileType = preview ? FileType::text : FileType::other;
        file.file.preview = preview;
        session.files.insert(file.file.id, file);
    }
    return session;
}

// Every file of the session chosen under its offered name.
QList<SelectedReceivingFile> allChosen(const ReceiveSessionState &session)
{
    // The selection takes the iteration order of session.files. fileListText cuts a tail off this
    // list and relies on it being the order of the offer.
    QList<SelectedReceivingFile> selection;
    for (const ReceivingFile &f : session.files)
        selection.append({f.file.id, f.file.fileName});
    return selection;
}

// Counts from 1, so the number in a name equals the file's place in the offer: n1.bin is the
// first.
QStringList numberedNames(int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << QStringLiteral("n%1.bin").arg(i);
    return names;
}

} // namespace

// Qt Test runs a slot ending in _data first, then calls the slot of the same name once for each
// row it added. The column names are the link between the two: QFETCH looks them up by the
// variable's name and type.
class ReceiveViewTest : public QObject {
    Q_OBJECT

private slots:
    void completesTypedNames_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // The extension comes from the offered name and is put in lower case, so JPG is added as
        // .jpg.
        QTest::newRow("extension kept, lower case") << "photo.JPG"
                                                    << "holiday"
                                                    << "holiday.jpg";
        QTest::newRow("own extension") << "photo.JPG"
                                       << "holiday.png"
                                       << "holiday.png";
        QTest::newRow("no extension offered") << "README"
                                              << "notes"
                                              << "notes";
        // An empty entry is not replaced by the offered name; only the extension remains.
        QTest::newRow("empty entry") << "photo.JPG"
                                     << ""
                                     << ".jpg";
        QTest::newRow("trimmed") << "a.txt"
                                 << "  b  "
                                 << "b.txt";
        // Nothing is appended here, whereas /etc/x in the next row does gain .txt. Both keep their
        // path parts, because completing a name does not clean it; typedNamesStayInsideTheFolder
        // covers that step.
        QTest::newRow("dotted path left to the saver") << "a.txt"
                                                       << "../x"
                                                       << "../x";
        QTest::newRow("absolute path left to the saver") << "a.txt"
                                                         << "/etc/x"
                                                         << "/etc/x.txt";
    }
    void completesTypedNames()
    {
        QFETCH(QString, offered);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QCOMPARE(ReceiveNames::completeFileName(offered, typed), expected);
    }

    // Whatever the rename dialog or the quick actions answer, the file is
    // written inside the session's folder.
    void typedNamesStayInsideTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("relative");
        // Parent steps are dropped, not followed, so what remains is taken relative to the
        // session's folder.
        QTest::newRow("parent") << "../x"
                                << "x";
        QTest::newRow("deep parent") << "../../../../tmp/x"
                                     << "tmp/x";
        QTest::newRow("absolute") << "/etc/x"
                                  << "etc/x";
        QTest::newRow("absolute with extension") << "/etc/x.txt"
                                                 << "etc/x.txt";
        // The drive part disappears as a whole and leaves no folder named after it.
        QTest::newRow("drive") << "C:/x"
                               << "x";
        // Ordinary path resolution would let the parent step cancel a and give b. Here only the
        // dot parts go, and a stays as a subfolder.
        QTest::newRow("dots inside") << "a/./../b"
                                     << "a/b";
    }
    void typedNamesStayInsideTheFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, relative);
        QTemporaryDir root;
        // The target sits one level below the temporary root, so a followed "../x" would land in
        // the root, where the last check of this test looks for it.
        const QString folder = root.filePath(QStringLiteral("inbox"));
        QVERIFY(QDir().mkpath(folder));
        // The announced size of 3 matches the three bytes written below.
        auto saver = FileSaver::create(folder, name, 3, std::nullopt);
        saver->write("abc", 3);
        saver->finish();
        QCOMPARE(saver->path(), folder + QLatin1Char('/') + relative);
        // For a row such as etc/x this opens only if the subfolder was created as well, since the
        // test itself makes nothing but inbox.
        QFile saved(folder + QLatin1Char('/') + relative);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("abc"));
        QVERIFY(!QFile::exists(root.filePath(QStringLiteral("x"))));
    }

    void nothingLeftOfANameIsRefused()
    {
        QTemporaryDir root;
        QVERIFY_THROWS_EXCEPTION(FileError, FileSaver::create(root.path(), QStringLiteral("../.."), 1, std::nullopt));
        QVERIFY_THROWS_EXCEPTION(FileError, FileSaver::create(root.path(), QString(), 1, std::nullopt));
        // Both refusals must come before anything is created, so the folder is still empty
        // afterwards.
        QVERIFY(QDir(root.path()).isEmpty());
    }

    void webLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("link");
        QTest::newRow("https") << "https://example.com/a?b=1" << true;
        QTest::newRow("http") << "http://example.com" << true;
        // A line break at the very end is tolerated, but in the "second line" row text follows the
        // break and the whole is no link.
        QTest::newRow("trailing line break") << "https://example.com/\n" << true;
        QTest::newRow("capital scheme") << "HTTPS://example.com" << true;
        QTest::newRow("no separator") << "https-example.com" << false;
        QTest::newRow("http without slashes") << "http:example.com" << false;
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("spaces inside") << "https://example.com/a b" << false;
        QTest::newRow("second line") << "https://example.com\nrm -rf ~" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("plain text") << "你好" << false;
    }
    void webLinks()
    {
        QFETCH(QString, text);
        QFETCH(bool, link);
        QCOMPARE(WebLink::isWebLink(text), link);
    }

    // The list and its sentence say what is to come: the files chosen (here
    // the last `chosen` of those offered), each under its chosen name, up to
    // 200 lines.
    void fileListText_data()
    {
        QTest::addColumn<int>("offered");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("truncated");
        // A single chosen file is shown as its bare name, with no number and no line break, hence
        // 0 lines.
        QTest::newRow("one") << 1 << 1 << 0 << false;
        QTest::newRow("one of two") << 2 << 1 << 0 << false;
        QTest::newRow("two") << 2 << 2 << 2 << false;
        QTest::newRow("199") << 199 << 199 << 199 << false;
        // The flag is already set on reaching 200 lines, although all 200 files are listed; 199 is
        // the last count without it.
        QTest::newRow("200") << 200 << 200 << 200 << true;
        QTest::newRow("201") << 201 << 201 << 200 << true;
        // The limit applies to the chosen files, not to the 201 offered.
        QTest::newRow("150 of 201") << 201 << 150 << 150 << false;
    }
    void fileListText()
    {
        QFETCH(int, offered);
        QFETCH(int, chosen);
        QFETCH(int, lines);
        QFETCH(bool, truncated);
        const ReceiveSessionState session = sessionOf(numberedNames(offered));
        const int skipped = offered - chosen;
        QList<SelectedReceivingFile> selection;
        // Changing the leading n to c shows that the text takes its names from the selection and
        // not from the offer.
        for (const SelectedReceivingFile &file : allChosen(session).mid(skipped))
            selection.append({file.id, QLatin1Char('c') + file.name.mid(1)});
        const ReceiveViewState view = buildReceiveView(session, selection);
        QCOMPARE(view.fileCount, chosen);
        QCOMPARE(view.fileListTruncated, truncated);
        if (chosen == 1) {
            QCOMPARE(view.fileListText, QStringLiteral("c%1.bin").arg(offered));
            return;
        }
        QCOMPARE(view.fileListText.count(QLatin1Char('\n')), lines);
        // Numbering restarts at 1 for the chosen files. With 150 of 201, 51 are skipped, so the
        // text begins with "1: c52.bin;" and ends with "150: c201.bin;".
        QVERIFY(view.fileListText.startsWith(
            QStringLiteral("1: c%1.bin;\n2: c%2.bin;\n").arg(skipped + 1).arg(skipped + 2)));
        // With 201 chosen, lines is 200 and the text must end at "200: c200.bin;": the first 200
        // are kept and nothing is added after them.
        QVERIFY(view.fileListText.endsWith(QStringLiteral("%1: c%2.bin;\n").arg(lines).arg(skipped + lines)));
    }

    void selectionStates()
    {
        const ReceiveSessionState session = sessionOf({"a.txt", "photo.JPG", "c.bin"});
        const QList<SelectedReceivingFile> selection{{"f9999", "a.txt"}, {"f9998", "holiday.jpg"}};
        const ReceiveViewState view = buildReceiveView(session, selection);
        QVERIFY(view.hasSession);
        // The short id is the last part of the sender's address, 192.168.1.23.
        QCOMPARE(view.senderShortId, QStringLiteral("23"));
        QCOMPARE(view.fileCount, 2);
        // The list says what is to come: the chosen files, as chosen.
        QCOMPARE(view.fileListText, QStringLiteral("1: a.txt;\n2: holiday.jpg;\n"));
        QCOMPARE(buildReceiveView(session, {{"f9998", "holiday.jpg"}}).fileListText, QStringLiteral("holiday.jpg"));
        // Unlike the list text, the rows cover the whole offer, so a file left out of the
        // selection still has its row, under its offered name.
        const QList<ReceiveFileView> rows = buildReceiveFileRows(session, selection);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].nameState, ReceiveNameState::unchanged);
        QCOMPARE(rows[1].nameState, ReceiveNameState::renamed);
        QCOMPARE(rows[1].shownName, QStringLiteral("holiday.jpg"));
        QCOMPARE(rows[2].nameState, ReceiveNameState::skipped);
        QCOMPARE(rows[2].shownName, QStringLiteral("c.bin"));
        QCOMPARE(rows[2].sizeText, QStringLiteral("1.5 KB"));
        QVERIFY(!view.selectionEmpty);
        QVERIFY(!view.message);
        QVERIFY(buildReceiveView(session, {}).selectionEmpty);
        // Without a session the selection counts for nothing, even when it holds entries.
        QVERIFY(!buildReceiveView(std::nullopt, selection).hasSession);
    }

    void singleTextOffer()
    {
        // The message comes from the preview of the only file and appears even though nothing is
        // selected.
        const ReceiveViewState link = buildReceiveView(sessionOf({"m.txt"}, QStringLiteral("https://example.com")), {});
        QCOMPARE(link.message, std::optional<QString>(QStringLiteral("https://example.com")));
        QVERIFY(link.messageIsLink);
        const ReceiveViewState text = buildReceiveView(sessionOf({"m.txt"}, QStringLiteral("hello")), {});
        QCOMPARE(text.message, std::optional<QString>(QStringLiteral("hello")));
        QVERIFY(!text.messageIsLink);
        // Two texts are an offer of files.
        QVERIFY(!buildReceiveView(sessionOf({"m.txt", "n.txt"}, QStringLiteral("x")), {}).message);
    }
};

// The main function made here sets up a QCoreApplication, so the test needs no display. The moc
// include after it is required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(ReceiveViewTest)
#include "tst_receive_view.moc"
