#include "home/media/media_library.h"

#include "core/logging/logger.h"
#include "home/media/media_player.h"

#include <QByteArray>
#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

namespace kvr {

static const Logger log("VideoPreviewWidget");

namespace {

// The module's entry points (home/media/mpv/mpv_player.cpp).
using CheckFunction = const char *(*)();
using CreateFunction = MediaPlayer *(*)(QObject *parent, const char *audioOutput);

struct Module {
    QString path;       // set by tests, else the default
    bool tried = false; // loading was tried
    QString error;      // why it failed
    CreateFunction create = nullptr;
    QByteArray audioOutput;
};

Module &module()
{
    static Module m;
    return m;
}

QString defaultModulePath()
{
    // The folder of the library this code is in.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&defaultModulePath), &info) == 0 || !info.dli_fname)
        return QStringLiteral("libqinghedu_media.so");
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath() + QStringLiteral("/libqinghedu_media.so");
}

void load(Module &m)
{
    m.tried = true;
    QLibrary library(MediaLibrary::modulePath());
    if (!library.load()) {
        m.error = QStringLiteral("the media library is unavailable: ") + library.errorString();
        return;
    }
    const auto check = reinterpret_cast<CheckFunction>(library.resolve("kvrMediaModuleCheck"));
    const auto create = reinterpret_cast<CreateFunction>(library.resolve("kvrCreateMediaPlayer"));
    if (!check || !create) {
        m.error = QStringLiteral("the media library is unavailable: ") + library.fileName() +
            QStringLiteral(" is not the media module");
        library.unload();
        return;
    }
    if (const char *problem = check()) {
        // Kept loaded: a library that was loaded once is never unloaded, as
        // it may have started threads.
        m.error = QStringLiteral("the media library cannot be used: ") + QString::fromUtf8(problem);
        return;
    }
    m.create = create;
    log.info(QStringLiteral("Media library loaded from ") + library.fileName());
}

} // namespace

MediaPlayer *MediaLibrary::createPlayer(QObject *parent, QString *error)
{
    Module &m = module();
    if (!m.tried) {
        load(m);
        if (!m.error.isEmpty())
            log.warning(QStringLiteral("Videos cannot be played"), m.error);
    }
    if (!m.create) {
        *error = m.error;
        return nullptr;
    }
    return m.create(parent, m.audioOutput.constData());
}

bool MediaLibrary::isLoaded() { return module().create != nullptr; }

void MediaLibrary::setAudioOutput(const QString &drivers) { module().audioOutput = drivers.toUtf8(); }

QString MediaLibrary::modulePath()
{
    const Module &m = module();
    return m.path.isEmpty() ? defaultModulePath() : m.path;
}

void MediaLibrary::setModulePath(const QString &path)
{
    Module &m = module();
    m.path = path;
    if (!m.create) {
        m.tried = false;
        m.error.clear();
    }
}

} // namespace kvr
