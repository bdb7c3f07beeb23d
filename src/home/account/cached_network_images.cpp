#include "home/account/cached_network_images.h"

#include "core/util/app_paths.h"
#include "home/account/account_pictures.h"

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QQmlEngine>

namespace kvr {

namespace {

constexpr qint64 kCacheBytes = 50 * 1024 * 1024;

} // namespace

QString CachedNetworkImages::cacheFolder() { return AppPaths::appSupportDir() + QStringLiteral("/image_cache"); }

QNetworkAccessManager *CachedNetworkImages::create(QObject *parent)
{
    // Called on the engine's loader threads too: each manager gets its own
    // cache object over the one folder.
    auto *manager = new QNetworkAccessManager(parent);
    auto *cache = new QNetworkDiskCache(manager);
    cache->setCacheDirectory(cacheFolder());
    cache->setMaximumCacheSize(kCacheBytes);
    manager->setCache(cache);
    return manager;
}

void CachedNetworkImages::install(QQmlEngine &engine)
{
    // The engine does not take the factory over; one serves every engine.
    static CachedNetworkImages factory;
    engine.setNetworkAccessManagerFactory(&factory);
    // The pictures that stand in for an avatar come with them.
    AccountPictures::install(engine);
}

} // namespace kvr
