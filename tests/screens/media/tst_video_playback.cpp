// Video playback in the real root view on an X display (Xvfb): the gallery
// plays a generated video, the window shows its picture, and the controls
// pause and resume it.

#include "core/navigation/navigator.h"
#include "app/startup/media_library.h"
#include "core/state/container.h"
#include "home/media/media_entry.h"
#include "home/media/media_library.h"
#include "support/qml_app.h"
#include "y4m_video.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace kvr;

namespace {

const QColor kColour(200, 40, 40);

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}

} // namespace

class VideoPlaybackTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            KVR_SKIP_MISSING_TOOL(
                qEnvironmentVariableIsSet("KVR_NO_XVFB")
                    ? "needs an X display; xvfb-run or dbus-run-session was missing when the build was configured"
                    : "needs an X display (run through ctest, which starts it under xvfb-run)");
        prepareMediaLibrary();
        MediaLibrary::setAudioOutput(QStringLiteral("null"));
        QVERIFY(m_dir.isValid());
        m_video = m_dir.filePath(QStringLiteral("red.y4m"));
        QVERIFY(test::writeSolidY4m(m_video, kColour));
        m_app = std::make_unique<test::QmlApp>();
        QVERIFY(m_app->window());
    }
    void cleanupTestCase() { m_app.reset(); }

    void galleryPlaysTheVideo()
    {
        const QList<MediaEntry> entries{{QStringLiteral("5"), m_video, QString(), true}};
        m_app->container()
            .read(navigatorProvider)
            .pushPage(QStringLiteral("MediaGalleryPage"), {{"entries", QVariant::fromValue(entries)}, {"startId", 5}});
        QQuickItem *player = m_app->waitForItem(QStringLiteral("videoPlayer"));
        QVERIFY(player);
        QVERIFY(m_app->waitUntil([&] { return player->property("duration").toDouble() > 0; }, 10000));
        QVERIFY(qAbs(player->property("duration").toDouble() - 3.0) < 0.15);
        QVERIFY(m_app->waitUntil([&] { return player->property("position").toDouble() > 0.3; }, 10000));
        QCOMPARE(player->property("error").toString(), QString());
        QVERIFY(!m_app->item(QStringLiteral("videoError")));

        // The picture fills the middle of the box with the video's colour,
        // and the box's edge stays black around the fitted picture. The box
        // is found anew in every picture taken: the page may still be sliding
        // in, its animation advanced a frame at a time by the render loop,
        // which a slow build draws slowly.
        QQuickItem *box = m_app->waitForItem(QStringLiteral("videoBox"));
        QVERIFY(box);
        QColor seen, beside;
        QVERIFY2(m_app->waitUntil(
                     [&] {
                         const QImage shot = m_app->window()->grabWindow();
                         seen =
                             shot.pixelColor(box->mapToScene(QPointF(box->width() / 2, box->height() / 3)).toPoint());
                         beside = shot.pixelColor(box->mapToScene(QPointF(2, box->height() / 2)).toPoint());
                         return near(seen, kColour) && near(beside, Qt::black);
                     },
                     5000),
                 qPrintable(seen.name() + " " + beside.name()));

        // Pause, then resume.
        QVERIFY(m_app->click(QStringLiteral("videoPlayPause")));
        QVERIFY(m_app->waitUntil([&] { return player->property("paused").toBool(); }));
        const double at = player->property("position").toDouble();
        QTest::qWait(400);
        QCOMPARE(player->property("position").toDouble(), at);
        QVERIFY(m_app->click(QStringLiteral("videoPlayPause")));
        QVERIFY(m_app->waitUntil(
            [&] { return player->property("playing").toBool() || player->property("position").toDouble() >= 2.8; }));
        QVERIFY(m_app->waitUntil([&] { return player->property("position").toDouble() > at; }, 5000));

        QVERIFY(m_app->click(QStringLiteral("mediaGalleryClose")));
        QVERIFY(m_app->waitUntil([&] { return m_app->container().read(navigatorProvider).depth() == 0; }));
    }

private:
    QTemporaryDir m_dir;
    QString m_video;
    std::unique_ptr<test::QmlApp> m_app;
};

QTEST_MAIN(VideoPlaybackTest)
#include "tst_video_playback.moc"
