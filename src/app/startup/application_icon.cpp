/*
 * Supplies an icon that decodes the embedded logo PNG each time a pixmap is asked for and keeps no
 * pixels between calls. Painting goes through pixmap(), which takes its final size from
 * actualSize().
 */
#include "app/startup/application_icon.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace kvr {

namespace {

constexpr QSize kLogoSize(512, 512);

QImage logo() { return QImage(QStringLiteral(":/assets/img/logo-512.png")); }

class LogoIconEngine final : public QIconEngine {
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    // Like an icon made from the file: never larger than the picture.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // Both sides must reach 512 for the full picture; otherwise the square is fitted to the
        // smaller side. A request for 1024x600 gives 512x512, one for 600x100 gives 100x100.
        return size.width() >= kLogoSize.width() && size.height() >= kLogoSize.height()
            ? kLogoSize
            : kLogoSize.scaled(size, Qt::KeepAspectRatio);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QImage picture = logo();
        const QSize wanted = actualSize(size, mode, state);
        // At full size the decoded picture is used as it is, without resampling.
        if (picture.size() != wanted)
            picture = picture.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return QPixmap::fromImage(std::move(picture));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {kLogoSize}; }
    QString key() const override { return QStringLiteral("kvr-logo"); }
    QIconEngine *clone() const override { return new LogoIconEngine; }
};

} // namespace

// QIcon takes ownership of the engine and deletes it.
QIcon applicationIcon() { return QIcon(new LogoIconEngine); }

} // namespace kvr
