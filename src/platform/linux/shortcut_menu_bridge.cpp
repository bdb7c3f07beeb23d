/*
 * Brings a file-manager click from a short-lived helper process to the running program. The helper
 * calls sendToRunningInstance(), which makes a D-Bus call to Clicked() on the object that listen()
 * published. Clicked() checks the arguments and then emits clicked(), or queues the click until
 * attach() is called.
 */
#include "platform/linux/shortcut_menu_bridge.h"

#include "core/logging/logger.h"
#include "platform/linux/platform_error.h"
#include "platform/linux/system_context_menus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>

namespace kvr {

namespace {
const Logger log("SystemContextMenus");

bool isEntryKey(const QString &key)
{
    return key == QLatin1String(SystemContextMenus::kAddToKvr.key) ||
        key == QLatin1String(SystemContextMenus::kAddToKvrAndOpen.key);
}
} // namespace

ShortcutMenuBridge::ShortcutMenuBridge(QObject *parent) : QObject(parent) {}

ShortcutMenuBridge &ShortcutMenuBridge::instance()
{
    // Never deleted, so its destructor does not run during static cleanup at exit.
    static auto *bridge = new ShortcutMenuBridge();
    return *bridge;
}

bool ShortcutMenuBridge::listen(QDBusConnection bus)
{
    if (!bus.isConnected()) {
        log.warning(QStringLiteral("No session bus for the context-menu entries"), bus.lastError().message());
        return false;
    }
    // The object goes up before the name, so a client that finds the name also finds the object.
    // ExportScriptableSlots leaves attach() off the bus.
    if (!bus.registerObject(QLatin1String(kPath), this, QDBusConnection::ExportScriptableSlots)) {
        log.warning(QStringLiteral("Cannot publish the context-menu bridge"), bus.lastError().message());
        return false;
    }
    if (!bus.registerService(QLatin1String(kService))) {
        log.warning(QStringLiteral("Cannot own the context-menu bus name"), bus.lastError().message());
        bus.unregisterObject(QLatin1String(kPath));
        return false;
    }
    return true;
}

void ShortcutMenuBridge::attach()
{
    m_attached = true;
    // The flag is set and the list emptied before emitting, so a click that comes in during a
    // handler neither changes the list being walked nor stays queued.
    const auto pending = std::exchange(m_pending, {});
    for (const auto &click : pending)
        emit clicked(click.first, click.second);
}

void ShortcutMenuBridge::Clicked(const QString &key, const QString &path)
{
    // A refused click still gets a normal reply, so the helper does not learn of it.
    if (!isEntryKey(key) || !QDir::isAbsolutePath(path)) {
        log.warning(QStringLiteral("Ignored a context-menu click with an unknown key or a relative path"));
        return;
    }
    if (m_attached)
        emit clicked(key, path);
    else
        m_pending.append({key, path});
}

void ShortcutMenuBridge::sendToRunningInstance(QDBusConnection bus, const QString &key, const QStringList &paths)
{
    if (!bus.isConnected())
        throw PlatformError(QStringLiteral("No session bus: ") + bus.lastError().message());
    // The first error ends the loop: with three paths and a failure on the second, the first is
    // already delivered and the third is not sent.
    for (const QString &path : paths) {
        QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                           QLatin1String(kInterface), QStringLiteral("Clicked"));
        call << key << path;
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ErrorMessage)
            throw PlatformError(QStringLiteral("青禾渡 is not running (%1)").arg(reply.errorMessage()));
    }
}

} // namespace kvr
