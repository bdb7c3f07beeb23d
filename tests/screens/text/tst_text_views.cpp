// The link finder, the text-file reader and the bubble outline.

#include "home/text/reg_exp_url_text.h"
#include "home/text/special_chat_bubble_three.h"
#include "home/text/text_file_loader.h"
#include "home/text/text_file_reader.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kvr;

// Lets the list be a column type in the test tables. The macro has to stand at global scope,
// outside any namespace, hence the full name.
Q_DECLARE_METATYPE(QList<kvr::TextSpan>)

namespace {

// The literals are decoded as UTF-8, as many rows hold Chinese text; true marks a link.
QList<TextSpan> spans(std::initializer_list<std::pair<const char *, bool>> parts)
{
    QList<TextSpan> out;
    for (const auto &[text, link] : parts)
        out.append(TextSpan{QString::fromUtf8(text), link});
    return out;
}

} // namespace

// The tests share no state: each makes its own folder, loader or bubble, so they can run alone and
// in any order.
class TextViewsTest : public QObject {
    Q_OBJECT

private slots:
    void linkSpans_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<TextSpan>>("expected");
        // Without a scheme nothing is a link, not even text starting with www, so the whole comes
        // back as plain text.
        QTest::newRow("no scheme") << "见 www.example.com 或 example.com/a"
                                   << spans({{"见 www.example.com 或 example.com/a", false}});
        QTest::newRow("mixed-case https") << "HtTpS://Example.com" << spans({{"HtTpS://Example.com", true}});
        QTest::newRow("mixed-case ftp") << "fTp://files.example.org/pub"
                                        << spans({{"fTp://files.example.org/pub", true}});
        QTest::newRow("ftps") << "FTPS://a.example.de" << spans({{"FTPS://a.example.de", true}});
        QTest::newRow("ports and path") << "http://www.example.com:8080:90/a/b.html?x=1&y=2#top"
                                        << spans({{"http://www.example.com:8080:90/a/b.html?x=1&y=2#top", true}});
        // A link can start right after a Chinese character, and the full-width comma ends it.
        QTest::newRow("text around") << "看这个https://example.com/a，还有 http://b.example.net 吧"
                                     << spans({{"看这个", false},
                                               {"https://example.com/a", true},
                                               {"，还有 ", false},
                                               {"http://b.example.net", true},
                                               {" 吧", false}});
        QTest::newRow("path stops at space")
            << "https://example.com/a b" << spans({{"https://example.com/a", true}, {" b", false}});
        // The last part of the host needs more than one letter, or the whole address stays plain.
        QTest::newRow("top-level part of one letter") << "http://example.c" << spans({{"http://example.c", false}});
        QTest::newRow("other scheme") << "mailto://example.com"
                                      << spans({{"mailto://", false}, {"example.com", false}});
        // Empty text gives no spans, not one empty span.
        QTest::newRow("empty") << "" << QList<TextSpan>();
    }
    void linkSpans()
    {
        QFETCH(QString, text);
        QFETCH(QList<TextSpan>, expected);
        QList<TextSpan> got = MyRegExpSpecialTextSpanBuilder::build(text);
        // Adjacent plain pieces are one for the comparison.
        QList<TextSpan> merged;
        // How the builder divides plain text is left open, so neighbouring plain pieces are
        // joined. Links are never joined, so two in a row stay two.
        for (const TextSpan &span : got) {
            if (!merged.isEmpty() && !span.link && !merged.last().link)
                merged.last().text += span.text;
            else
                merged.append(span);
        }
        // The expected list goes through the same joining, so a row may split its plain text at
        // any point.
        QList<TextSpan> want;
        for (const TextSpan &span : expected) {
            if (!want.isEmpty() && !span.link && !want.last().link)
                want.last().text += span.text;
            else
                want.append(span);
        }
        // The message takes the first span just when there is one, as first() must not be called
        // on an empty list.
        QVERIFY2(merged == want,
                 qPrintable(QStringLiteral("%1 spans, first: %2")
                                .arg(merged.size())
                                .arg(merged.isEmpty() ? QString() : kvr::toString(merged.first()))));
        QString joined;
        // Uses the raw result and not the merged one: no piece may be empty, and together they
        // must give back the text without loss or change.
        for (const TextSpan &span : got) {
            QVERIFY(!span.text.isEmpty());
            joined += span.text;
        }
        QCOMPARE(joined, text);
    }

    void readsTextFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<TextFileOutcome>("outcome");
        QTest::addColumn<QString>("text");
        QTest::newRow("utf-8") << QByteArray("第一行\n第二行") << TextFileReader::maxBytes << TextFileOutcome::read
                               << "第一行\n第二行";
        // An empty file counts as read, with empty text; it is not a failure.
        QTest::newRow("empty") << QByteArray() << TextFileReader::maxBytes << TextFileOutcome::read << "";
        QTest::newRow("latin-1") << QByteArray("caf\xe9") << TextFileReader::maxBytes << TextFileOutcome::failed << "";
        // e4 b8 are the first two bytes of a three-byte character, so the text breaks off in the
        // middle of one.
        QTest::newRow("cut-off sequence")
            << QByteArray("ab\xe4\xb8") << TextFileReader::maxBytes << TextFileOutcome::failed << "";
        // The limit is inclusive: 16 bytes pass at a limit of 16. One more fails outright, and no
        // shortened text is returned.
        QTest::newRow("at the limit") << QByteArray(16, 'a') << qint64(16) << TextFileOutcome::read << QString(16, 'a');
        QTest::newRow("over the limit") << QByteArray(17, 'a') << qint64(16) << TextFileOutcome::failed << "";
    }
    void readsTextFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, limit);
        QFETCH(TextFileOutcome, outcome);
        QFETCH(QString, text);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("a.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing writes out the buffer; before that the reader could find an empty file.
        file.close();
        const TextFileRead read = TextFileReader::readNow(file.fileName(), limit);
        // Compares outcome and text together, so a failed read must also leave the text empty.
        QVERIFY2(read == (TextFileRead{outcome, text}), qPrintable(kvr::toString(read)));
    }

    void missingAndUnreadable()
    {
        QTemporaryDir dir;
        QCOMPARE(TextFileReader::readNow(QString()).outcome, TextFileOutcome::missing);
        QCOMPARE(TextFileReader::readNow(dir.filePath(QStringLiteral("none.txt"))).outcome, TextFileOutcome::missing);
        // A folder exists but cannot be read as a file, so it is failed and not missing.
        QCOMPARE(TextFileReader::readNow(dir.path()).outcome, TextFileOutcome::failed);
    }

    // The loader reads away from the main thread and reports when done; a
    // newer load wins over an older one still running.
    void loaderReportsTheLastLoad()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("a.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("你好");
        file.close();
        TextFileLoader loader;
        loader.load(dir.filePath(QStringLiteral("none.txt")));
        // Even for a file that does not exist the status is first Reading, because the answer
        // comes from the other thread.
        QCOMPARE(loader.status(), TextFileLoader::Reading);
        // No event loop has run since the first load, so that one has not been reported yet when
        // the second begins.
        loader.load(file.fileName());
        QTRY_COMPARE(loader.status(), TextFileLoader::Ready);
        QCOMPARE(loader.text(), QStringLiteral("你好"));
        // Gives a late report of the first load time to arrive; if it were accepted, the status
        // would turn to Missing.
        QTest::qWait(50);
        QCOMPARE(loader.status(), TextFileLoader::Ready);
        loader.load(QString());
        // An empty path is answered at once, without Reading in between, and the text of the
        // previous file is cleared.
        QCOMPARE(loader.status(), TextFileLoader::Missing);
        QCOMPARE(loader.text(), QString());
    }

    void bubbleOutline_data()
    {
        QTest::addColumn<bool>("topRight");
        QTest::addColumn<int>("bodyLeft");
        QTest::addColumn<int>("bodyRight");
        // The item is 200 wide and the body 190. The free 10 pixels lie on the right for an own
        // message, so the body spans 0 to 190, and on the left for another's, from 10 to 200.
        QTest::newRow("own message") << true << 0 << 190;
        QTest::newRow("other's message") << false << 10 << 200;
    }
    void bubbleOutline()
    {
        QFETCH(bool, topRight);
        QFETCH(int, bodyLeft);
        QFETCH(int, bodyRight);
        const QSizeF size(200, 100);
        const QPainterPath path = SpecialChatBubbleThree::outline(size, topRight);
        QCOMPARE(path.boundingRect(), QRectF(bodyLeft, 0, bodyRight - bodyLeft, 100));

        // The painted pixels: the body filled, the 10-wide margin and the
        // rounded corners left empty.
        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        // Starting from full transparency, an alpha of 0 proves that a pixel was not painted.
        image.fill(Qt::transparent);
        SpecialChatBubbleThree bubble;
        bubble.setSize(size);
        bubble.setColor(Qt::red);
        bubble.setAlignment(topRight ? Qt::AlignTop | Qt::AlignRight : Qt::AlignTop | Qt::AlignLeft);
        QPainter painter(&image);
        // Called directly, without a window or scene, so size, colour and alignment must be set
        // before.
        bubble.paint(&painter);
        // The painter has to finish before the pixels are read.
        painter.end();
        // Asks for full alpha and full red, so a half-covered pixel at a smoothed edge counts as
        // neither filled nor empty.
        const auto filled = [&](int x, int y) {
            return qAlpha(image.pixel(x, y)) == 255 && qRed(image.pixel(x, y)) == 255;
        };
        const auto empty = [&](int x, int y) { return qAlpha(image.pixel(x, y)) == 0; };
        // Points inside the free strip: 195 lies between 190 and 200, and 4 between 0 and 10.
        const int marginX = topRight ? 195 : 4;
        QVERIFY(empty(marginX, 50));
        // Halfway down, the body reaches its full width. For an own message x is 1 here and 188
        // below, for another's 11 and 198.
        QVERIFY(filled(bodyLeft + 1, 50));
        QVERIFY(filled(bodyRight - 2, 50));
        QVERIFY(filled((bodyLeft + bodyRight) / 2, 1));
        // The same distance from the side as above, but close to the top, where the rounding cuts
        // the corner away; the next check does this at the bottom right.
        QVERIFY(empty(bodyLeft + 1, 1));
        QVERIFY(empty(bodyRight - 2, 98));
    }
};

QTEST_MAIN(TextViewsTest)
#include "tst_text_views.moc"
