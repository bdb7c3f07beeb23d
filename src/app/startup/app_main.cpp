#include "app/startup/app_main.h"

#include "app/startup/after_first_frame.h"
#include "app/startup/application_icon.h"
#include "app/startup/command_line.h"
#include "app/startup/kvr_application.h"
#include "app/startup/lifecycle_watcher.h"
#include "app/startup/media_library.h"
#include "app/startup/post_init.h"
#include "app/startup/pre_init.h"
#include "app/startup/qml_plugin_preload.h"
#include "app/startup/root_view.h"
#include "core/logging/logger.h"
#include "core/settings/persistence_service.h"
#include "core/shell/pc_notification_manager.h"
#include "core/shell/platform_flags.h"
#include "core/shell/window_dimensions_controller.h"
#include "core/shell/window_visibility.h"
#include "core/shell/window_watcher.h"
#include "core/state/container.h"
#include "core/update/appcast_updater.h"
#include "core/util/exit_now.h"
#include "core/util/file_limit.h"
#include "platform/linux/quit_signals.h"
#include "platform/linux/system_context_menus.h"

#include <QQuickWindow>

#include <cstdio>

namespace kvr {

namespace {

const Logger log("Main");

// Without a display the program still serves the LAN: it runs on Qt's
// offscreen platform and says so.
void chooseDisplayPlatform()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "青禾渡: no display found, starting on the offscreen platform.\n");
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

} // namespace

int runApplication(int argc, char **argv)
{
    // "--help" and "--version" are answered before anything starts.
    if (const auto exitCode = answerInformationOptions(argc, argv))
        return *exitCode;
    chooseDisplayPlatform();
    // Before anything opens files or sockets.
    raiseOpenFileLimit();

    // The toolkit.
    KvrApplication app(argc, argv);
    // The screens' QML libraries load on a thread of their own meanwhile.
    preloadQmlPlugins();
    // A terminate signal quits the way the tray's quit does.
    installQuitSignals();
    const QStringList args = app.arguments().mid(1);

    // The file-manager entries' helper sub-commands run and end the process.
    if (const auto exitCode = runHelperSubCommand(args))
        exitNow(*exitCode);

    // The QML engine, early: the root view's document and the modules it
    // imports compile on its loader thread while the settings, the container
    // and the singletons are made below.
    RootView view;

    // The media library, loaded when a video is first shown.
    prepareMediaLibrary();
    // The desktop notifier (the update feed follows once the container exists).
    PcNotificationManager::init();

    // The settings store (applies the locale and seeds first-start values).
    std::shared_ptr<PersistenceService> service;
    try {
        service = PersistenceService::initialize();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "青禾渡 cannot open its settings: %s\n", e.what());
        return 1;
    }

    // preInit ends the process when another instance answered.
    const bool hidden = preInit(*service, args);

    // The state container with its start-up overrides (the screen tests'
    // harness starts the same way, with fixed values).
    Container container(startupOverrides({service, args, checkIfTv(), getDynamicColors(), hidden}));
    autoCheckUpdate(container);

    // The root view, with the error hook of the toolkit.
    view.create(container);
    if (!view.loaded()) {
        log.severe(QStringLiteral("The main window could not be loaded"));
        return 1;
    }
    QQuickWindow *window = view.window();
    if (window) {
        // The stored or default placement before the window is first shown;
        // the watcher follows its events from now on.
        WindowDimensionsController(service).initDimensionsConfiguration(*window);
        new WindowWatcher(container, *window, window);
    }
    new LifecycleWatcher(container, &container);
    if (window && !hidden)
        showFromTray();

    // The window icon, the server, discovery and the rest once the window
    // shows its first frame. The icon goes to the window system as a 512 px
    // picture (1 MiB, read from its PNG): given at the window's creation, it
    // held the first frame back by about as long as the window took to show.
    QQuickWindow *const shownWindow = window && !hidden ? window : nullptr;
    runAfterFirstFrame(shownWindow, &app, [] { QGuiApplication::setWindowIcon(applicationIcon()); });
    runAfterFirstFrame(shownWindow, &container, [&container] { postInit(container); });

    app.exec();
    // The process always ends at once; nothing is stopped or flushed first.
    exitNow(0);
}

} // namespace kvr
