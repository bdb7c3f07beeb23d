// The media previews in the real root view, offscreen: the conversation
// gallery (start entry, arrow keys, close button, players only on the page in
// view), the fallback texts of files that cannot be shown, and the preview
// page's title.

#include "core/navigation/navigator.h"
#include "app/startup/media_library.h"
#include "core/state/container.h"
#include "home/media/media_entry.h"
#include "home/media/media_library.h"
#include "support/process_state.h"
#include "support/qml_app.h"
#include "y4m_video.h"

#include <QGuiApplication>
#include <QImage>
#include <QWheelEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace kvr;

namespace {

// The third field stays empty, so the title test below shows that the preview page can name a file
// from its path alone.
MediaEntry entry(const QString &id, const QString &path, bool isVideo)
{
    return MediaEntry{id, path, QString(), isVideo};
}

} // namespace

// All tests share one running app, and Qt Test calls the slots in the order they are declared. The
// two tests that need the media library unloaded therefore have to stay ahead of those that play
// or try to play a video with the real module.
class MediaPreviewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        prepareMediaLibrary();
        MediaLibrary::setAudioOutput(QStringLiteral("null"));
        QVERIFY(m_dir.isValid());
        // Only the first element spells out std::pair: the list's element type is deduced from it,
        // and the other braces convert to that type. Each image has its own colour and file name,
        // and the tests tell them apart by path.
        for (const auto &[name, colour] : {std::pair{"a.png", Qt::red}, {"b.png", Qt::green}, {"c.png", Qt::blue}}) {
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(colour);
            QVERIFY(image.save(file(name)));
        }
        // With the defaults of 30 frames at 10 frames a second the clip lasts 3 seconds, long
        // enough for a poll to catch the position moving.
        QVERIFY(test::writeSolidY4m(file("clip.y4m"), QColor(200, 40, 40)));
        m_app = std::make_unique<test::QmlApp>();
        QVERIFY(m_app->window());
    }
    void cleanupTestCase() { m_app.reset(); }
    // Runs after each test, also after one that failed halfway with its page still open. It waits
    // for the page items themselves to go, so that the next test cannot find an object of the same
    // name in an old page.
    void cleanup()
    {
        navigator().popToRoot();
        QVERIFY(m_app->waitUntil([&] {
            return !m_app->item(QStringLiteral("mediaGalleryPage")) && !m_app->item(QStringLiteral("mediaPreviewPage"));
        }));
    }

    // The root view is up and no video has been shown: the media library
    // and its tree are not in the process. The first video brings them.
    // (These two run first, before any video.)
    void theMediaLibraryStaysOutUntilAVideoIsShown()
    {
        QVERIFY(!MediaLibrary::isLoaded());
        const QStringList heavy{QStringLiteral("libmpv"), QStringLiteral("libavcodec"), QStringLiteral("libavformat"),
                                QStringLiteral("libflite"), QStringLiteral("libqinghedu_media")};
        for (const QString &library : heavy)
            QVERIFY2(!test::mappedLibraries().contains(library), qPrintable(library + " is mapped at start"));
    }

    // A missing or broken media module: the preview shows its failure text,
    // nothing else fails, and the images beside it still show.
    void withoutTheMediaLibraryAVideoShowsItsFailureText_data()
    {
        // Each row fails at a different point: no file at the path, a file of 4096 letters that no
        // loader accepts, and a genuine system library that loads but is not the media module.
        QTest::addColumn<QString>("module");
        QTest::newRow("missing") << file("nowhere/libqinghedu_media.so");
        QTest::newRow("not a library") << write("garbage.so", QByteArray(4096, 'g'));
        QTest::newRow("not the media module") << QStringLiteral("libm.so.6");
    }
    void withoutTheMediaLibraryAVideoShowsItsFailureText()
    {
        QFETCH(QString, module);
        // The path has to be set before the gallery opens, because showing the video is what
        // triggers the load.
        MediaLibrary::setModulePath(module);
        // The guard also runs when a QVERIFY returns early, so a failing row does not leave its
        // broken path to the tests after it.
        const auto restore = qScopeGuard([] { MediaLibrary::setModulePath(QString()); });
        openGallery({entry("a", file("a.png"), false), entry("v", file("clip.y4m"), true)}, QStringLiteral("v"));
        QQuickItem *label = m_app->waitForItem(QStringLiteral("videoError"), 10000);
        QVERIFY(label);
        QCOMPARE(label->property("text").toString(), "视频加载失败，路径是：" + file("clip.y4m"));
        QVERIFY(!m_app->item(QStringLiteral("videoControls")));
        // A failed load must not count as loaded; the next row, too, starts from an unloaded
        // library.
        QVERIFY(!MediaLibrary::isLoaded());
        // The video is entry 1, so one step left reaches the image at entry 0, which has to show
        // although the player failed.
        m_app->pressKey(Qt::Key_Left);
        QVERIFY(m_app->waitUntil([&] { return shownImagePath() == file("a.png"); }));
        QVERIFY(m_app->click(QStringLiteral("mediaGalleryClose")));
        QVERIFY(m_app->waitUntil([&] { return navigator().depth() == 0; }));
    }

    void galleryOpensAtTheEntryPagesWithArrowsAndCloses()
    {
        // The start id "b" is the second of three entries, hence index 1 below, with one page to
        // the left and one to the right.
        openGallery(
            {entry("a", file("a.png"), false), entry("b", file("b.png"), false), entry("c", file("c.png"), false)},
            QStringLiteral("b"));
        QQuickItem *list = m_app->waitForItem(QStringLiteral("mediaGalleryList"));
        QVERIFY(list);
        QCOMPARE(list->property("currentIndex").toInt(), 1);
        QVERIFY(m_app->waitUntil([&] { return shownImagePath() == file("b.png"); }));

        m_app->pressKey(Qt::Key_Right);
        QTRY_COMPARE(list->property("currentIndex").toInt(), 2);
        QVERIFY(m_app->waitUntil([&] { return shownImagePath() == file("c.png"); }));
        // Index 2 is the last page, so this key must change nothing. There is no change to wait
        // for, so a fixed pause gives a wrong move time to appear.
        m_app->pressKey(Qt::Key_Right);
        QTest::qWait(100);
        QCOMPARE(list->property("currentIndex").toInt(), 2);
        // Two presses without a wait between them: both must count, taking the index from 2 to 0
        // even while the first slide may still be running.
        m_app->pressKey(Qt::Key_Left);
        m_app->pressKey(Qt::Key_Left);
        QTRY_COMPARE(list->property("currentIndex").toInt(), 0);
        QVERIFY(m_app->waitUntil([&] { return shownImagePath() == file("a.png"); }));

        // The wheel zooms the page in view between 1 and 2.5.
        QVERIFY(m_app->waitUntil([&] { return list->property("contentX").toDouble() == 0; }));
        QQuickItem *zoom = m_app->item(QStringLiteral("mediaGalleryZoom_0"));
        QVERIFY(zoom);
        // Fifteen notches are meant to overshoot the limit: the scale must stop at exactly 2.5,
        // and on the way back at exactly 1.
        for (int i = 0; i < 15; ++i)
            wheel(120);
        QCOMPARE(zoom->scale(), 2.5);
        for (int i = 0; i < 15; ++i)
            wheel(-120);
        QCOMPARE(zoom->scale(), 1.0);

        QVERIFY(m_app->click(QStringLiteral("mediaGalleryClose")));
        QVERIFY(m_app->waitUntil([&] { return navigator().depth() == 0; }));
    }

    void unknownStartIdOpensTheFirstEntry()
    {
        // No entry has the id "zz"; the gallery must fall back to index 0 instead of having no
        // current page.
        openGallery({entry("a", file("a.png"), false), entry("b", file("b.png"), false)}, QStringLiteral("zz"));
        QQuickItem *list = m_app->waitForItem(QStringLiteral("mediaGalleryList"));
        QVERIFY(list);
        QCOMPARE(list->property("currentIndex").toInt(), 0);
    }

    // The video plays only while its page is in view; paging away ends its player.
    void onlyTheVideoInViewPlays()
    {
        // Starting on the image puts the video on the neighbouring page, which a list view may
        // build ahead of time. The pause below gives a player created too early time to show up.
        openGallery(
            {entry("a", file("a.png"), false), entry("v", file("clip.y4m"), true), entry("c", file("c.png"), false)},
            QStringLiteral("a"));
        QVERIFY(m_app->waitForItem(QStringLiteral("mediaGalleryList")));
        QTest::qWait(200);
        QVERIFY(!m_app->find(QStringLiteral("videoPlayer")));

        m_app->pressKey(Qt::Key_Right);
        // QPointer turns null when the item is destroyed, so the check after paging away proves
        // that the player is deleted and not merely hidden.
        QPointer<QQuickItem> player = m_app->waitForItem(QStringLiteral("videoPlayer"));
        QVERIFY(player);
        QVERIFY(m_app->waitUntil([&] { return player->property("duration").toDouble() > 0; }, 10000));
        QCOMPARE(player->property("error").toString(), QString());
        // The duration only shows that the file was opened; a position past 0.2 seconds, two
        // frames at 10 a second, shows that it is playing.
        QVERIFY(m_app->waitUntil([&] { return player->property("position").toDouble() > 0.2; }, 10000));

        m_app->pressKey(Qt::Key_Right);
        QVERIFY(m_app->waitUntil([&] { return player.isNull(); }));

        // Escape is the back action: it closes the gallery.
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(m_app->waitUntil([&] { return navigator().depth() == 0; }));
    }

    // Each row gives a path, whether it is opened as a video, the label expected to appear and
    // that label's whole text, path included.
    void filesThatCannotBeShownShowTheirText_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("isVideo");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("text");

        const QString missing = file("gone.mp4");
        QTest::newRow("missing video") << missing << true << "videoError"
                                       << "视频加载失败，路径是：" + missing;
        const QString text = write("notes.mp4", "just some words, not a video\n");
        QTest::newRow("text named as video") << text << true << "videoError"
                                             << "视频加载失败，路径是：" + text;
        // The noise is computed, not random, so each run gets the same bytes: 13 for i = 0, 7932 %
        // 251 = 151 for i = 1. The largest product, 65535 * 7919, still fits an int.
        QByteArray noise(64 * 1024, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        const QString corrupt = write("broken.mkv", noise);
        QTest::newRow("corrupt video") << corrupt << true << "videoError"
                                       << "视频加载失败，路径是：" + corrupt;
        // The header is valid and a frame is announced, but none of its 4608 picture bytes (64 *
        // 48 * 3 / 2) follow.
        const QString header = write("cut.y4m", "YUV4MPEG2 W64 H48 F10:1 Ip A1:1 C420jpeg\nFRAME\n");
        QTest::newRow("video without frames") << header << true << "videoError"
                                              << "视频加载失败，路径是：" + header;
        // A received playlist must not make the player open what it names.
        const QString playlist = write("list.m3u", "#EXTM3U\n" + file("clip.y4m").toUtf8() + "\n");
        QTest::newRow("playlist naming a video") << playlist << true << "videoError"
                                                 << "视频加载失败，路径是：" + playlist;
        QTest::newRow("video without path")
            << QString() << true << "videoError" << QStringLiteral("视频加载失败，路径是：");
        // An image without a path gets a different text from one that fails to decode: it says
        // that the image does not exist and ends where the name would stand.
        QTest::newRow("image without path")
            << QString() << false << "imagePreviewText" << QStringLiteral("图片不存在，图片名称：");
        const QString badImage = write("bad.png", "not a picture");
        QTest::newRow("undecodable image") << badImage << false << "imagePreviewText"
                                           << "图片加载失败，路径是：" + badImage;
    }

    void filesThatCannotBeShownShowTheirText()
    {
        QFETCH(QString, path);
        QFETCH(bool, isVideo);
        QFETCH(QString, objectName);
        QFETCH(QString, text);
        openGallery({entry("x", path, isVideo)}, QStringLiteral("x"));
        QQuickItem *label = m_app->waitForItem(objectName, 10000);
        QVERIFY(label);
        QCOMPARE(label->property("text").toString(), text);
        if (isVideo) {
            // The failed player leaves no picture and no controls behind.
            QVERIFY(!m_app->item(QStringLiteral("videoPlayer")));
            QVERIFY(!m_app->item(QStringLiteral("videoControls")));
        }
        QVERIFY(m_app->click(QStringLiteral("mediaGalleryClose")));
        QVERIFY(m_app->waitUntil([&] { return navigator().depth() == 0; }));
    }

    void previewPageTitleCountsFromOne()
    {
        // One list serves both pages; only the index passed differs. The second file is never
        // created, so its page must show the title and the video's failure text together.
        const QVariant files = QVariant::fromValue(
            QList<MediaEntry>{entry("11", file("a.png"), false), entry("12", file("gone.mp4"), true)});
        navigator().pushPage(QStringLiteral("MediaPreviewPage"), {{"mediaFiles", files}, {"index", 0}});
        QQuickItem *title = m_app->waitForItem(QStringLiteral("mediaPreviewTitle"));
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QStringLiteral("预览(1): a.png"));
        QVERIFY(m_app->waitUntil([&] { return shownImagePath() == file("a.png"); }));
        // A tap on the image closes the page.
        QVERIFY(settled());
        QVERIFY(m_app->click(QStringLiteral("imagePreview")));
        QVERIFY(m_app->waitUntil([&] { return navigator().depth() == 0; }));

        navigator().pushPage(QStringLiteral("MediaPreviewPage"), {{"mediaFiles", files}, {"index", 1}});
        // The title is looked up anew at each poll and compared by text, so a title left over from
        // the page just closed does not match and the wait goes on.
        QVERIFY(m_app->waitUntil([&] {
            auto *t = m_app->item(QStringLiteral("mediaPreviewTitle"));
            return t && t->property("text").toString() == QStringLiteral("预览(2): gone.mp4");
        }));
        QVERIFY(m_app->waitForItem(QStringLiteral("videoError"), 10000));
        QVERIFY(settled());
        QVERIFY(m_app->click(QStringLiteral("mediaPreviewClose")));
        QVERIFY(m_app->waitUntil([&] { return navigator().depth() == 0; }));
    }

private:
    Navigator &navigator() { return m_app->container().read(navigatorProvider); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    // Returns the file's path, so a data row can create its file and use the result as its column
    // value. The file is closed, and its bytes flushed, when the function returns.
    QString write(const QString &name, const QByteArray &bytes) const
    {
        QFile out(file(name));
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
        return out.fileName();
    }

    // Returns once the page has slid in, so the caller can click and press keys at once.
    void openGallery(const QList<MediaEntry> &entries, const QString &startId)
    {
        navigator().pushPage(QStringLiteral("MediaGalleryPage"),
                             {{"entries", QVariant::fromValue(entries)}, {"startId", startId}});
        QVERIFY(settled());
    }

    // A delta of 120 is one notch of a common mouse wheel; positive values zoom in, negative ones
    // out. sendEvent delivers the event before it returns, so calls in a loop add up without
    // waits.
    void wheel(int delta) const
    {
        const QPointF at(m_app->window()->width() / 2.0, m_app->window()->height() / 2.0);
        QWheelEvent event(at, m_app->window()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(m_app->window(), &event);
    }

    // The page stack takes no clicks while a page slides in.
    bool settled() const
    {
        // A missing stack counts as not settled, and false comes back when the time runs out.
        return m_app->waitUntil([&] {
            QQuickItem *stack = m_app->item(QStringLiteral("pageStack"));
            return stack && !stack->property("busy").toBool();
        });
    }

    // The path of the image view of the gallery's current page, once shown.
    QString shownImagePath() const
    {
        // Looks in the gallery's current page first and in the preview page when there is no
        // gallery. The result is empty while the image is absent, loading or failed, so callers
        // poll it.
        QQuickItem *list = m_app->item(QStringLiteral("mediaGalleryList"));
        QObject *holder = list ? list->property("currentItem").value<QObject *>() : nullptr;
        if (!holder)
            holder = m_app->item(QStringLiteral("mediaPreviewPage"));
        if (!holder)
            return {};
        auto *image = holder->findChild<QQuickItem *>(QStringLiteral("imagePreviewImage"));
        // Status 1 is Image.Ready in QML. The source is a URL, turned into a local path here so
        // that it compares equal to what file() returns.
        return image && image->property("status").toInt() == 1 ? image->property("source").toUrl().toLocalFile()
                                                               : QString();
    }

    // Declared before m_app, so it is destroyed after it and the files outlive the app that shows
    // them.
    QTemporaryDir m_dir;
    std::unique_ptr<test::QmlApp> m_app;
};

QTEST_MAIN(MediaPreviewsTest)
#include "tst_media_previews.moc"
