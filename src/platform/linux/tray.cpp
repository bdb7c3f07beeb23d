/*
 * Puts a two-entry menu on the desktop's tray and turns its clicks into showing the window or
 * ending the process. init hands the menu to the backend, which later calls the on... methods, and
 * tells WindowVisibility whether an icon is there. The keys go out and come back through
 * entryName, so both directions must keep using it.
 */
#include "platform/linux/tray.h"

#include "core/i18n/translations.h"
#include "core/logging/logger.h"
#include "core/shell/quit_guard.h"
#include "core/shell/window_visibility.h"
#include "core/util/exit_now.h"
#include "platform/linux/status_notifier_item.h"

#include <QCoreApplication>

namespace kvr {

namespace {
const Logger log("TrayHelper");

const char *entryName(TrayEntry entry) { return entry == TrayEntry::open ? "open" : "close"; }
} // namespace

QList<TrayMenuItem> Tray::buildMenu()
{
    return {{QString::fromLatin1(entryName(TrayEntry::open)), t().text(texts::trayOpen)},
            {QString::fromLatin1(entryName(TrayEntry::close)), t().text(texts::trayClose)}};
}

Tray::Tray(QObject *parent) : QObject(parent), m_exit([] { exitNow(0); }) {}

// Failure takes two paths, a false from show (or a null backend) and a std::exception, and both
// reach setHasTray(false), so a failed repeat also clears an earlier true.
bool Tray::init(std::unique_ptr<TrayBackend> backend)
{
    bool shown = false;
    try {
        m_menu = buildMenu();
        m_backend = std::move(backend);
        shown = m_backend && m_backend->show(t().text(texts::appName), m_menu);
        if (!shown)
            log.warning(QStringLiteral("Failed to init tray"), QStringLiteral("the desktop has no tray"));
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("Failed to init tray"), QString::fromUtf8(e.what()));
        shown = false;
    }
    WindowVisibility::setHasTray(shown);
    return shown;
}

void Tray::onIconActivated() { showFromTray(); }

// A key that matches neither entry is ignored.
void Tray::onMenuItemClicked(const QString &key)
{
    if (key == QLatin1String(entryName(TrayEntry::open)))
        showFromTray();
    else if (key == QLatin1String(entryName(TrayEntry::close))) {
        // what would be cut short is asked first
        if (Container::hasGlobal())
            Container::global().read(quitGuardProvider).requestQuit(m_exit);
        else
            m_exit();
    }
}

void Tray::onBackendLost() { WindowVisibility::setHasTray(false); }

void initTray()
{
    // Needs the application object to exist already, as it becomes the parent. A second call keeps
    // this Tray and only replaces its backend.
    static Tray *tray = new Tray(QCoreApplication::instance());
    tray->init(std::make_unique<StatusNotifierItem>(*tray, QDBusConnection::sessionBus()));
}

} // namespace kvr
