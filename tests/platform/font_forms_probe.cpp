// Draws a line of interface text in the interface's face and in the installed
// Chinese face, in whatever locale it is started, and prints whether the two
// pictures are the same and a hash of the first: test_interface_font starts it
// in several locales to see that the regional forms follow the locale.

#include "core/shell/interface_font.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace {
QImage render(const QString &text, const QString &family)
{
    QFont font(family);
    font.setPixelSize(16);
    QImage image(420, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(2, 22), text);
    return image;
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    kvr::applyInterfaceFont();
    const QString text = QString::fromUtf8(argc > 1 ? argv[1] : "");
    const QImage ours = render(text, QString::fromLatin1(kvr::kInterfaceFontFamily));
    const QImage installed = render(text, QString::fromLatin1(kvr::kChineseFontFamily));
    const QByteArray hash = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char *>(ours.constBits()), ours.sizeInBytes()), QCryptographicHash::Md5);
    std::printf("%s %s\n", ours == installed ? "same" : "different", hash.toHex().constData());
    return 0;
}
