/*
 * Checks that the interface's own faces can take the place of the installed fonts: they cover the
 * characters found in the sources, draw the same pixels and follow the locale's regional forms,
 * while text outside them still falls back to another font. initTestCase applies the interface
 * font first, since the other tests look the faces up by family name. windowFont, glyphRuns and
 * render turn a font and a text into things that can be compared. The locale test starts a helper
 * process for each locale, because a process takes its locale from the environment it starts with.
 */
#include "core/shell/icon_glyphs.h"
#include "core/shell/interface_font.h"
#include "support/test_env.h"

#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>
#include <QtTest>

using namespace kvr;

namespace {

// The window's font, as the root view sets it.
QFont windowFont(bool bold = false)
{
    QFont font(QString::fromLatin1(kInterfaceFontFamily));
    // theFacesLookAsTheInstalledFace sets the same 14 pixels on the installed face; the two have
    // to stay equal, or metrics and images differ for no reason of the faces.
    font.setPixelSize(14);
    font.setBold(bold);
    return font;
}

// Shapes the text as a single line with no width set, so it is not wrapped. Qt splits the result
// wherever the raw font changes, which is how a caller can tell which face drew which part.
QList<QGlyphRun> glyphRuns(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    return layout.glyphRuns();
}

// Draws black text on white with its baseline at y 24 in an image 30 pixels high. What reaches
// past the width is cut off silently and so takes no part in a comparison.
QImage render(const QString &text, const QFont &font, int width = 400)
{
    QImage image(width, 30, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; without the fill two equal drawings could compare as
    // different.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(2, 24), text);
    return image;
}

// Every character of the interface's texts, read from the sources as they
// stand: the screens, the C++ sources, the translations and the documents.
QSet<char32_t> interfaceCharacters()
{
    QSet<char32_t> chars;
    const QString root = QStringLiteral(KVR_SOURCE_DIR);
    // Whole files are read, so code and comments count as well as shown texts, and a character
    // used only in a source comment is asked of the face too.
    const QList<QPair<QString, QStringList>> places = {
        {root + QStringLiteral("/src"), {"*.qml", "*.js", "*.cpp", "*.h"}},
        {root + QStringLiteral("/translations"), {"*.ts"}},
        {root + QStringLiteral("/assets"), {"*.md", "*.txt"}},
    };
    for (const auto &[dir, patterns] : places) {
        // Only src is searched in depth; a file in a subdirectory of translations or assets is not
        // read.
        const auto flags =
            dir.endsWith(QLatin1String("/src")) ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags;
        QDirIterator it(dir, patterns, QDir::Files, flags);
        while (it.hasNext()) {
            QFile file(it.next());
            // Ends the program, because a file passed over would shrink the set and let the
            // coverage test succeed without it.
            if (!file.open(QIODevice::ReadOnly))
                qFatal("cannot read %s", qPrintable(file.fileName()));
            // toUcs4 joins surrogate pairs, so a character above U+FFFF enters the set once as
            // itself and not as two halves.
            for (char32_t c : QString::fromUtf8(file.readAll()).toUcs4()) {
                if (c >= 0x20 && QChar::isPrint(c))
                    chars.insert(c);
            }
        }
    }
    return chars;
}

} // namespace

class TestInterfaceFont : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        applyInterfaceFont();
        // A font lookup does not fail for an unknown family but resolves to some other face, so
        // only the resolved family name tells whether the reference font is there. When this
        // fails, Qt Test runs none of the other tests.
        QVERIFY2(QRawFont::fromFont(QFont(QString::fromLatin1(kChineseFontFamily))).familyName() ==
                     QLatin1String(kChineseFontFamily),
                 "Noto Sans CJK SC is not installed (scripts/setup.sh)");
    }

    void theFacesCoverEveryInterfaceText()
    {
        // The installed regular face is the reference for both weights of the interface face.
        const QRawFont installed = QRawFont::fromFont(QFont(QString::fromLatin1(kChineseFontFamily)));
        for (bool bold : {false, true}) {
            const QRawFont face = QRawFont::fromFont(windowFont(bold));
            // Name and weight prove that the lookup found the interface face in this weight. A
            // substitute could support the characters and hide a gap.
            QCOMPARE(face.familyName(), QString::fromLatin1(kInterfaceFontFamily));
            QCOMPARE(face.weight(), bold ? QFont::Bold : QFont::Normal);
            QString missing;
            const QSet<char32_t> chars = interfaceCharacters();
            // A wrong source path yields an empty set, with which nothing could be found missing;
            // the lower bound turns that into a failure.
            QVERIFY(chars.size() > 500);
            for (char32_t c : chars) {
                // What the installed face lacks is not ours to draw.
                if (installed.supportsCharacter(c) && !face.supportsCharacter(c))
                    missing += QString::fromUcs4(&c, 1);
            }
            QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in the interface face: ") + missing));
        }
    }

    // The cut faces draw the interface exactly as the installed face would:
    // the same metrics, advances and pixels.
    void theFacesLookAsTheInstalledFace()
    {
        const QString text = QStringLiteral("青禾渡 附近设备 发送 Settings 12.5 MB（全部）");
        for (bool bold : {false, true}) {
            QFont installed(QString::fromLatin1(kChineseFontFamily));
            installed.setPixelSize(14);
            installed.setBold(bold);
            const QFont ours = windowFont(bold);
            // Floating-point metrics, since the integer ones would round small differences away.
            const QFontMetricsF a(ours), b(installed);
            QCOMPARE(a.ascent(), b.ascent());
            QCOMPARE(a.descent(), b.descent());
            QCOMPARE(a.horizontalAdvance(text), b.horizontalAdvance(text));
            const QImage drawn = render(text, ours);
            // Shows that the image depends on the font at all; if nothing were drawn, the next
            // comparison would hold for empty images too. The 14 in this constructor is a point
            // size, not pixels, which does not matter for a picture that only has to differ.
            QVERIFY(drawn != render(text, QFont(QStringLiteral("DejaVu Serif"), 14)));
            QCOMPARE(drawn, render(text, installed));
        }
    }

    // The icons' face draws every icon of the table as the installed icon
    // font does.
    void theIconFaceLooksAsTheInstalledOne()
    {
        QString icons;
        // QChar holds one UTF-16 unit, so the table's code points have to lie at or below U+FFFF.
        for (const IconGlyph &icon : iconGlyphs())
            icons += QChar(icon.codePoint);
        QVERIFY(icons.size() > 40);
        QFont ours(QString::fromLatin1(kIconFontFamily));
        QFont installed(QString::fromLatin1(kInstalledIconFontFamily));
        for (QFont *font : {&ours, &installed}) {
            font->setPixelSize(24);
            // Without merging an icon that a face lacks is not borrowed from another font, so the
            // images compare these two faces and nothing else.
            font->setStyleStrategy(QFont::NoFontMerging);
        }
        const QRawFont face = QRawFont::fromFont(ours);
        QCOMPARE(face.familyName(), QString::fromLatin1(kIconFontFamily));
        for (QChar icon : icons) {
            QVERIFY2(face.supportsCharacter(icon), qPrintable(QString::number(icon.unicode(), 16)));
            // One icon per image, so a failure belongs to a single glyph.
            QCOMPARE(render(QString(icon), ours, 30), render(QString(icon), installed, 30));
        }
    }

    // Qt shapes text in the language of the system locale, and the face's
    // regional forms follow it: a Taiwan or Hong Kong locale draws those
    // places' forms, in the cut face as in the installed one.
    void regionalFormsFollowTheLocale()
    {
        const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
        // The zh_TW source stands for the other two locales as well; if only one of those were
        // absent, localedef would fail below instead of the test being skipped.
        if (localedef.isEmpty() || !QFile::exists(QStringLiteral("/usr/share/i18n/locales/zh_TW")))
            KVR_SKIP_MISSING_TOOL("localedef and the locale sources (locales)");
        // The compiled locales live here for the length of the test, so the system's own locales
        // stay untouched.
        QTemporaryDir locales;
        QVERIFY(locales.isValid());
        // Characters whose forms differ between the three places.
        const QString text = QStringLiteral("说设置角写关闭这个文件");
        QMap<QString, QString> hashes;
        for (const char *name : {"C.UTF-8", "zh_CN.UTF-8", "zh_TW.UTF-8", "zh_HK.UTF-8"}) {
            const QString locale = QString::fromLatin1(name);
            // C.UTF-8 is used without being compiled. For the others the part before the dot names
            // the source: zh_TW.UTF-8 is built from zh_TW with the UTF-8 character map.
            if (locale != QLatin1String("C.UTF-8")) {
                QCOMPARE(QProcess::execute(localedef,
                                           {QStringLiteral("-i"), locale.section(QLatin1Char('.'), 0, 0),
                                            QStringLiteral("-f"), QStringLiteral("UTF-8"), locales.filePath(locale)}),
                         0);
            }
            QProcess probe;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // LOCPATH points the C library at the temporary directory. LC_ALL outranks LANG and
            // the other LC_ variables, so those set outside do not alter the outcome.
            env.insert(QStringLiteral("LOCPATH"), locales.path());
            env.insert(QStringLiteral("LC_ALL"), locale);
            env.insert(QStringLiteral("LANG"), locale);
            probe.setProcessEnvironment(env);
            probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/font_forms_probe"), {text});
            // False when the probe cannot start as well as when it takes longer than 30 seconds.
            QVERIFY(probe.waitForFinished(30000));
            // Two words are expected, parted by one space: the verdict "same" and a value that is
            // compared between the locales. The latter is trimmed below, as a line break may
            // follow it.
            const QStringList answer = QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char(' '));
            QCOMPARE(answer.size(), 2);
            QVERIFY2(answer.at(0) == QLatin1String("same"), name);
            hashes.insert(locale, answer.at(1).trimmed());
        }
        // The plain C locale has to give the mainland forms. The three checks after it cover each
        // pair of places, so no two of them may share their forms.
        QCOMPARE(hashes.value(QStringLiteral("zh_CN.UTF-8")), hashes.value(QStringLiteral("C.UTF-8")));
        QVERIFY(hashes.value(QStringLiteral("zh_TW.UTF-8")) != hashes.value(QStringLiteral("zh_CN.UTF-8")));
        QVERIFY(hashes.value(QStringLiteral("zh_HK.UTF-8")) != hashes.value(QStringLiteral("zh_CN.UTF-8")));
        QVERIFY(hashes.value(QStringLiteral("zh_HK.UTF-8")) != hashes.value(QStringLiteral("zh_TW.UTF-8")));
    }

    // The user's own text (file and device names, messages) is drawn
    // whatever characters it holds: what the interface's faces lack comes
    // from the installed face (Chinese characters in the same typeface and
    // simplified forms) or from the system's other fonts.
    void otherCharactersStillHaveGlyphs_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<QString>("text");
        // Column outside lists characters that the interface face must lack, and drawnBy names the
        // family expected to fill in; an empty drawnBy accepts whichever font the system offers.
        QTest::addColumn<QString>("outside");
        QTest::addColumn<QString>("drawnBy");
        const QString han = QStringLiteral("张鑫的笔记本 龘.txt");
        QTest::newRow("window, Chinese") << windowFont() << han << QStringLiteral("鑫龘")
                                         << QString::fromLatin1(kChineseFontFamily);
        QTest::newRow("window bold, Chinese")
            << windowFont(true) << han << QStringLiteral("鑫龘") << QString::fromLatin1(kChineseFontFamily);
        QTest::newRow("application font, Chinese")
            << QGuiApplication::font() << han << QStringLiteral("鑫龘") << QString::fromLatin1(kChineseFontFamily);
        QTest::newRow("window, Korean and Greek")
            << windowFont() << QStringLiteral("한국 λόγος") << QStringLiteral("한국λόγ") << QString();
    }

    void otherCharactersStillHaveGlyphs()
    {
        QFETCH(QFont, font);
        QFETCH(QString, text);
        QFETCH(QString, outside);
        QFETCH(QString, drawnBy);
        const QRawFont face = QRawFont::fromFont(windowFont(font.bold()));
        // Once the interface's texts use one of these characters the face may gain it, and the row
        // would no longer exercise the fallback; the message then tells that another character has
        // to be chosen.
        for (QChar c : outside)
            QVERIFY2(!face.supportsCharacter(c), qPrintable(QStringLiteral("%1 is in the interface face now").arg(c)));

        const QList<QGlyphRun> runs = glyphRuns(text, font);
        QVERIFY(!runs.isEmpty());
        QString drawn;
        for (const QGlyphRun &run : runs) {
            // Glyph 0 is a font's placeholder for a character it does not have.
            for (quint32 glyph : run.glyphIndexes())
                QVERIFY2(glyph != 0,
                         qPrintable(QStringLiteral("a missing glyph in the face %1").arg(run.rawFont().familyName())));
            if (!drawnBy.isEmpty() && run.rawFont().familyName() == drawnBy) {
                QCOMPARE(run.rawFont().weight(), font.bold() ? QFont::Bold : QFont::Normal);
                // One x for each run of the expected family, not its text; only whether the string
                // is empty counts afterwards.
                drawn += QStringLiteral("x");
            }
        }
        QVERIFY2(drawnBy.isEmpty() || !drawn.isEmpty(), qPrintable(QStringLiteral("nothing drawn by ") + drawnBy));
        // Every character is drawn: a run's glyphs add up to the text's
        // characters but for the spaces the layout leaves out.
        qsizetype glyphs = 0;
        for (const QGlyphRun &run : runs)
            glyphs += run.glyphIndexes().size();
        // For "张鑫的笔记本 龘.txt" that is 12 characters less 1 space, so at least 11 glyphs.
        QVERIFY(glyphs >= text.size() - text.count(QLatin1Char(' ')));
    }
};

QTEST_MAIN(TestInterfaceFont)
#include "test_interface_font.moc"
