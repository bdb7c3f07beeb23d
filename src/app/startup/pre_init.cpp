#include "app/startup/pre_init.h"

#include "app/startup/single_instance.h"
#include "core/files/destination.h"
#include "core/i18n/locale_settings.h"
#include "core/logging/logger.h"
#include "core/logging/logger_manager.h"
#include "core/settings/persistence_service.h"
#include "core/util/exit_now.h"
#include "platform/linux/auto_start.h"
#include "platform/linux/shortcut_menu_bridge.h"
#include "platform/linux/tray.h"

#include <QDBusConnection>

namespace kvr {

namespace {
const Logger log("Init");
QString g_buildNumber;
} // namespace

QString buildNumber() { return g_buildNumber; }

bool preInit(const PersistenceService &service, const QStringList &args)
{
    // The log.
    auto &logs = LoggerManager::instance();
    logs.init();
    const bool verbose = args.contains(QStringLiteral("-v")) || args.contains(QStringLiteral("--verbose"));
    Logger::setRootLevel(verbose ? LogLevel::All : LogLevel::Info);
    logs.attachRecordWriter();

    // The build number.
    g_buildNumber = QStringLiteral(KVR_BUILD_NUMBER);

    // Plural rules of the traditional locales.
    installPluralRules();

    // The default receive folder.
    try {
        setDefaultDestination(getDefaultDestinationDirectory());
    } catch (const Error &e) {
        log.warning(QStringLiteral("No default receive folder"), e.message());
    }
    log.info(QStringLiteral("当前应用默认目录为：") + defaultDestination());

    // A single instance: one already running shows its window and this one ends.
    try {
        const auto failure = askRunningInstanceToShow(service);
        if (!failure)
            exitNow(0);
        log.info(QStringLiteral("禁止二次启动出现异常：") + failure->message());
    } catch (const std::exception &e) {
        log.info(QStringLiteral("禁止二次启动出现异常：") + QString::fromUtf8(e.what()));
    }

    // The tray, start at login, and the bus name through which the
    // file-manager entries reach this instance. (The window comes with the
    // root view, which applies its placement.)
    try {
        initTray();
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("Initializing tray failed: ") + QString::fromUtf8(e.what()));
    }
    AutoStart::initAutoStart(service.isLaunchAtStartup());
    ShortcutMenuBridge::instance().listen(QDBusConnection::sessionBus());

    // Hidden or shown.
    const bool autoStartMinimized = service.isAutoStartLaunchMinimized();
    const bool autoStart = args.contains(QStringLiteral("autostart"));
    log.info(QStringLiteral("start args: [") + args.join(QStringLiteral(", ")) + QLatin1Char(']'));
    log.info(QStringLiteral("autoStartMinimized = ") +
             (autoStartMinimized ? QStringLiteral("true") : QStringLiteral("false")));
    log.info(QStringLiteral("autoStart = ") + (autoStart ? QStringLiteral("true") : QStringLiteral("false")));
    if (autoStartMinimized && autoStart) {
        log.info(QStringLiteral("auto started"));
        return true;
    }
    return false;
}

} // namespace kvr
