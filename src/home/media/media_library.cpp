#include "home/media/media_library.h"

#include "core/logging/logger.h"
#include "home/media/media_player.h"

#include <QByteArray>
#include <QFile>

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

// The module's file name. Asked for by name, it is found where the dynamic
// loader finds the libraries of the code asking: through the RUNPATH of the
// application (its library folder) or of the shared library tests link (the
// library's own folder).
constexpr char kModuleName[] = "libqinghedu_media.so";

// The file `symbol` was loaded from.
QString fileOf(const void *symbol)
{
    Dl_info info{};
    if (dladdr(symbol, &info) == 0 || !info.dli_fname)
        return QString::fromLatin1(kModuleName);
    return QFile::decodeName(info.dli_fname);
}

void load(Module &m)
{
    m.tried = true;
    // dlopen is called here, not through QLibrary, so that the RUNPATH
    // searched is ours. Bound at once: a module that needs something this
    // process lacks fails here, not at its first call.
    const QByteArray file = m.path.isEmpty() ? QByteArray(kModuleName) : QFile::encodeName(m.path);
    void *handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        m.error = QStringLiteral("the media library is unavailable: ") + QString::fromLocal8Bit(dlerror());
        return;
    }
    const auto check = reinterpret_cast<CheckFunction>(dlsym(handle, "kvrMediaModuleCheck"));
    const auto create = reinterpret_cast<CreateFunction>(dlsym(handle, "kvrCreateMediaPlayer"));
    if (!check || !create) {
        m.error = QStringLiteral("the media library is unavailable: ") + QFile::decodeName(file) +
            QStringLiteral(" is not the media module");
        dlclose(handle);
        return;
    }
    if (const char *problem = check()) {
        // Kept loaded: a library that was loaded once is never unloaded, as
        // it may have started threads.
        m.error = QStringLiteral("the media library cannot be used: ") + QString::fromUtf8(problem);
        return;
    }
    m.create = create;
    log.info(QStringLiteral("Media library loaded from ") + fileOf(reinterpret_cast<const void *>(create)));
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
