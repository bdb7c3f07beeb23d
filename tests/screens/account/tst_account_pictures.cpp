// The account pictures the avatar shows: the same pixels Qt Quick renders
// from the SVG, whether the build prepared the size or not.

#include "home/account/account_pictures.h"

#include <QImageReader>
#include <QResource>
#include <QTest>

using namespace kvr;

class AccountPicturesTest : public QObject {
    Q_OBJECT

private slots:
    void pictureIsTheSvgAsQtQuickRendersIt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<bool>("prepared");
        for (const char *name : {"not-login", "logined"}) {
            // 128: the home header and the mine page (64 wide, twice the
            // pixels); 64: the profile page; none: the SVG's own size.
            QTest::addRow("%s 128", name) << QString::fromLatin1(name) << QSize(128, 128) << true;
            QTest::addRow("%s 64", name) << QString::fromLatin1(name) << QSize(64, 64) << false;
            QTest::addRow("%s own size", name) << QString::fromLatin1(name) << QSize() << false;
        }
    }
    void pictureIsTheSvgAsQtQuickRendersIt()
    {
        QFETCH(QString, name);
        QFETCH(QSize, requested);
        QFETCH(bool, prepared);
        // The size the first frame shows comes from the build, not from an
        // image plugin.
        if (prepared)
            QVERIFY(QResource(QStringLiteral(":/assets/img/%1-%2.pixels").arg(name).arg(requested.width())).isValid());

        QImageReader reader(QStringLiteral(":/assets/img/%1.svg").arg(name));
        const QSize own = reader.size();
        if (requested.isValid())
            reader.setScaledSize(requested);
        const QImage expected = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY(!expected.isNull());

        AccountPictures pictures;
        QSize size;
        const QImage picture = pictures.requestImage(name, &size, requested);
        QCOMPARE(size, own);
        QCOMPARE(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
    }

    void unknownPictureIsNone()
    {
        AccountPictures pictures;
        QSize size;
        QVERIFY(pictures.requestImage(QStringLiteral("../logo-512.png"), &size, QSize(128, 128)).isNull());
        QVERIFY(pictures.requestImage(QString(), &size, QSize()).isNull());
    }
};

QTEST_GUILESS_MAIN(AccountPicturesTest)
#include "tst_account_pictures.moc"
