#pragma once

#include <QQuickImageProvider>

class QQmlEngine;

namespace kvr {

// The account pictures of the screens ("image://account/not-login",
// "image://account/logined"): the same pixels Qt Quick renders from
// :/assets/img/<name>.svg at the requested source size. The size the home
// header shows is rendered by the build (cmake/render_picture.cpp), so the
// first frame loads no image plugin for it; any other size is read from the
// SVG.
class AccountPictures : public QQuickImageProvider {
public:
    AccountPictures();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // Makes the engine serve image://account/.
    static void install(QQmlEngine &engine);
};

} // namespace kvr
