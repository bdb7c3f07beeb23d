/*
 * Gives the settings pages setters that answer whether the value was stored. Input given as text
 * is first converted, and what cannot be converted is refused before anything is written. The
 * writes then go through store(), which turns an exception into a report and false. Setters that
 * also affect the running interface or the desktop differ in order: language and context menus are
 * stored first and applied afterwards, while start at login changes the system entry first.
 */
#include "home/settings/settings_actions.h"

#include "model/error.h"
#include "core/files/destination.h"
#include "core/files/file_utils.h"
#include "core/i18n/locale_settings.h"
#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/settings/settings_notifier.h"
#include "core/logging/error_reporter.h"
#include "core/shell/platform_flags.h"
#include "core/state/container.h"
#include "platform/linux/auto_start.h"
#include "platform/linux/system_context_menus.h"

#include <functional>
#include <map>

namespace kvr {

static const Logger log("Settings");

namespace {

using FlagSetter = void (SettingsNotifier::*)(bool);

// Maps the field names that setFlag accepts to their setters. A switch belongs here only if
// storing it is the whole job; one with a further effect needs its own method, as
// setLaunchAtStartup has. The map is built once, on first use.
const std::map<QString, FlagSetter> &flagSetters()
{
    static const std::map<QString, FlagSetter> setters{
        {QStringLiteral("quickSave"), &SettingsNotifier::setQuickSave},
        {QStringLiteral("minimizeToTray"), &SettingsNotifier::setMinimizeToTray},
        {QStringLiteral("autoSyncClipboard"), &SettingsNotifier::setAutoSyncClipboard},
        {QStringLiteral("saveWindowPlacement"), &SettingsNotifier::setSaveWindowPlacement},
        {QStringLiteral("autoStartLaunchMinimized"), &SettingsNotifier::setAutoStartLaunchMinimized},
        {QStringLiteral("enableAnimations"), &SettingsNotifier::setEnableAnimations},
        {QStringLiteral("https"), &SettingsNotifier::setHttps},
    };
    return setters;
}

} // namespace

SettingsActions::SettingsActions(Container &container, QObject *parent) : QObject(parent), m_container(container) {}

bool SettingsActions::systemColorsAvailable() const
{
    // Reading the provider can throw an Error; that counts as no system colours, so the property
    // getter still gives QML an answer.
    try {
        return m_container.read(dynamicColorsProvider).has_value();
    } catch (const Error &) {
        return false;
    }
}

bool SettingsActions::tv() const
{
    try {
        return m_container.read(tvProvider);
    } catch (const Error &) {
        return false;
    }
}

// Runs one write against the settings notifier and is the single place where a failing write is
// handled. `what` only labels the report: "setPort" gives "setPort: " followed by the exception's
// text. Callers with a further step must check the result, because the exception does not reach
// them.
template <class Write>
bool SettingsActions::store(const char *what, Write write)
{
    try {
        write(m_container.read(settingsProvider));
        return true;
    } catch (const std::exception &e) {
        reportErrorAndLog(QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(e.what())),
                          currentStackTrace());
        return false;
    }
}

bool SettingsActions::setFlag(const QString &field, bool on)
{
    // The name comes from QML as free text, so a misspelt one is logged and refused instead of
    // being written anywhere.
    const auto it = flagSetters().find(field);
    if (it == flagSetters().end()) {
        log.warning(QStringLiteral("Unknown settings switch"), field);
        return false;
    }
    const FlagSetter setter = it->second;
    return store("setFlag", [&](SettingsNotifier &s) { (s.*setter)(on); });
}

bool SettingsActions::setPortText(const QString &text)
{
    bool ok = false;
    // The only test here is that the text parses as an int: "80a", an empty text or a number too
    // large for int is refused, while "70000" is handed on to the notifier.
    const int port = text.toInt(&ok);
    if (!ok)
        return false;
    return store("setPort", [&](SettingsNotifier &s) { s.setPort(port); });
}

bool SettingsActions::setMulticastGroup(const QString &group)
{
    return store("setMulticastGroup", [&](SettingsNotifier &s) { s.setMulticastGroup(group); });
}

bool SettingsActions::setTheme(const QString &mode)
{
    // An unknown name yields no value and is refused, so the stored theme stays.
    const auto theme = enumFromName<ThemeMode>(mode);
    if (!theme)
        return false;
    return store("setTheme", [&](SettingsNotifier &s) { s.setTheme(*theme); });
}

bool SettingsActions::setColorMode(const QString &mode)
{
    const auto colorMode = enumFromName<ColorMode>(mode);
    if (!colorMode)
        return false;
    return store("setColorMode", [&](SettingsNotifier &s) { s.setColorMode(*colorMode); });
}

bool SettingsActions::setLocale(const QString &locale)
{
    // No value means following the system. Only an empty text leads there; an unknown locale name
    // is refused and does not fall back to it.
    std::optional<AppLocale> choice;
    if (!locale.isEmpty()) {
        choice = enumFromName<AppLocale>(locale);
        if (!choice)
            return false;
    }
    // The running interface is switched only after the write succeeded, so it cannot end up in a
    // language that was not stored.
    if (!store("setLocale", [&](SettingsNotifier &s) { s.setLocale(choice); }))
        return false;
    if (choice)
        LocaleSettings::instance().setLocale(*choice);
    else
        LocaleSettings::instance().useDeviceLocale();
    return true;
}

bool SettingsActions::setDestination(const QString &path)
{
    // An empty path is stored as no value, which stands for the default folder, not as an empty
    // path.
    const std::optional<QString> destination = path.isEmpty() ? std::nullopt : std::optional(path);
    return store("setDestination", [&](SettingsNotifier &s) { s.setDestination(destination); });
}

QUrl SettingsActions::receiveFolder() const
{
    return QUrl::fromLocalFile(folderOrHome(getUserFileSaveDir(m_container)));
}

bool SettingsActions::setSystemContextMenusOpen(bool on)
{
    // A failed write leaves the file-manager entries untouched. Once the flag is stored the answer
    // is true, whatever becomes of the entries.
    if (!store("setSystemContextMenusOpen", [&](SettingsNotifier &s) { s.setSystemContextMenusOpen(on); }))
        return false;
    if (on)
        SystemContextMenus::registerMenus();
    else
        SystemContextMenus::unregisterMenus();
    return true;
}

bool SettingsActions::setLaunchAtStartup(bool on)
{
    // The system entry comes first because it can be refused, and the flag must not claim an entry
    // that was not made. If the write fails afterwards, the entry is switched back: for `on` true
    // it is registered, the write fails, and it is removed again.
    if (!AutoStart::initAutoStart(on)) {
        m_container.read(overlayProvider).showToast(QStringLiteral("自动启动设置失败！"));
        return false;
    }
    if (store("setLaunchAtStartup", [&](SettingsNotifier &s) { s.setLaunchAtStartup(on); }))
        return true;
    // The stored flag stays as it was; so does the entry.
    AutoStart::initAutoStart(!on);
    return false;
}

void SettingsActions::openNetworkSettings()
{
    SystemContextMenus::registerMenus();
    m_container.read(navigatorProvider).pushPage(QStringLiteral("NetworkSettingsPage"));
}

} // namespace kvr
