/*
 * Serves two pictures by name, from ready-made pixels when a resource exists for the exact side
 * asked for, else by rendering the SVG. prepared() answers any missing or ill-fitting resource
 * with a null image, which sends requestImage on to the SVG reader.
 */
#include "home/account/account_pictures.h"

#include <QImageReader>
#include <QQmlEngine>
#include <QResource>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kvr {

namespace {

bool isAccountPicture(const QString &id) { return id == u"not-login" || id == u"logined"; }

// The picture the build rendered at `side` x `side`, or a null image.
QImage prepared(const QString &id, int side, QSize *own)
{
    const QResource resource(QStringLiteral(":/assets/img/%1-%2.pixels").arg(id).arg(side));
    if (!resource.isValid())
        return {};
    const QByteArray bytes = resource.uncompressedData();
    // The first two words are the size reported to the caller, the last two the size of the stored
    // pixels.
    std::uint32_t header[4];
    if (bytes.size() < qsizetype(sizeof header))
        return {};
    std::memcpy(header, bytes.constData(), sizeof header);
    const int width = int(header[2]);
    const int height = int(header[3]);
    // Guards the read below: for side 48 the data must hold exactly 16 + 48 * 48 * 4 = 9232 bytes.
    if (width != side || height != side || bytes.size() != qsizetype(sizeof header) + qsizetype(width) * height * 4)
        return {};
    if (own)
        *own = QSize(int(header[0]), int(header[1]));
    // This QImage only borrows the memory of bytes, which ends with this function; copy() gives
    // the result pixels of its own.
    return QImage(reinterpret_cast<const uchar *>(bytes.constData()) + sizeof header, width, height, width * 4,
                  QImage::Format_ARGB32_Premultiplied)
        .copy();
}

} // namespace

AccountPictures::AccountPictures() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage AccountPictures::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    if (!isAccountPicture(id))
        return {};
    // The pictures are square and fill their place (PreserveAspectCrop): Qt
    // Quick renders them at the larger side asked for.
    const int side = std::max(requestedSize.width(), requestedSize.height());
    // A request of 48 x 0 gives side 48. Without a requested size the side is not positive, and
    // the SVG is read at its own size.
    if (side > 0) {
        QImage image = prepared(id, side, size);
        if (!image.isNull())
            return image;
    }
    QImageReader reader(QStringLiteral(":/assets/img/%1.svg").arg(id));
    if (size)
        *size = reader.size();
    if (side > 0)
        reader.setScaledSize(QSize(side, side));
    return reader.read();
}

void AccountPictures::install(QQmlEngine &engine)
{
    // The engine takes ownership of the provider.
    engine.addImageProvider(QStringLiteral("account"), new AccountPictures);
}

} // namespace kvr
