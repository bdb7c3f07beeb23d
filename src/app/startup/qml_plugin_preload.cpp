#include "app/startup/qml_plugin_preload.h"

#include <QFile>
#include <QLibraryInfo>
#include <QStringList>

#include <dlfcn.h>
#include <system_error>
#include <thread>

namespace kvr {

namespace {

// In the order the engine first loads them for the root view.
constexpr const char *pluginFiles[] = {
    "QtQml/WorkerScript/libworkerscriptplugin.so",
    "QtQuick/Controls/libqtquickcontrols2plugin.so",
    "QtQuick/Controls/Fusion/libqtquickcontrols2fusionstyleplugin.so",
    "QtQuick/Controls/Basic/libqtquickcontrols2basicstyleplugin.so",
    "QtQuick/Controls/impl/libqtquickcontrols2implplugin.so",
    "QtQuick/Templates/libqtquicktemplates2plugin.so",
    "QtQuick/Window/libquickwindowplugin.so",
    "QtQuick/Controls/Fusion/impl/libqtquickcontrols2fusionstyleimplplugin.so",
    "QtQuick/Layouts/libqquicklayoutsplugin.so",
};

} // namespace

void preloadQmlPlugins()
{
    for (const char *variable : {"QML_IMPORT_PATH", "QML2_IMPORT_PATH", "QT_QUICK_CONTROLS_STYLE"}) {
        if (qEnvironmentVariableIsSet(variable))
            return;
    }
    QStringList paths;
    const QString folder = QLibraryInfo::path(QLibraryInfo::QmlImportsPath) + QLatin1Char('/');
    for (const char *file : pluginFiles)
        paths << folder + QLatin1String(file);
    try {
        std::thread([paths] {
            // The same flags the engine's plugin loader uses; the handles stay
            // open, as the engine never unloads a module either. A file that
            // is missing is the engine's to report.
            for (const QString &path : paths)
                dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_LOCAL);
        }).detach();
    } catch (const std::system_error &) {
        // No thread to spare: the engine loads the libraries itself, as it
        // would without the preload.
    }
}

} // namespace kvr
