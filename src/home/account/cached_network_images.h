#pragma once

#include <QQmlNetworkAccessManagerFactory>

class QQmlEngine;

namespace kvr {

// Network images of the screens (avatars, drive logos) load through a
// network access manager that keeps what it fetched on disk, under the
// application's cache folder, so an image is fetched again only when the
// server says it changed.
class CachedNetworkImages : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager *create(QObject *parent) override;

    // The folder of the disk cache.
    static QString cacheFolder();
    // Makes the engine load its network resources this way, and serve the
    // account pictures (AccountPictures).
    static void install(QQmlEngine &engine);
};

} // namespace kvr
