/*
 * Turns the persistence service's getters into one settings snapshot and keeps that snapshot in
 * step with later changes. build() reads every field once and remembers the service; each setter
 * then hands update() two small functions, one that writes the store and one that changes a copy
 * of the state. Fields without a setter here, such as sendMode or deviceType, keep the value
 * build() read.
 */
#include "core/settings/settings_notifier.h"

#include "core/identity/device_info.h"

namespace kvr {

SettingsState SettingsNotifier::build()
{
    auto service = container().read(persistenceProvider);
    // A plain pointer that owns nothing: the local shared_ptr ends with build(), so another owner
    // must keep the service alive for as long as setters may run.
    m_service = service.get();
    const DeviceInfoResult raw = container().read(deviceRawInfoProvider);
    const auto &s = *m_service;
    SettingsState state;
    state.showToken = s.getShowToken();
    // The computer name stands in until an alias is stored; it goes into the snapshot only and is
    // not written back.
    state.alias = s.getAlias().value_or(raw.computerName);
    state.theme = s.getTheme();
    state.colorMode = s.getColorMode();
    // Looks for the locale whose language tag equals the stored one, such as "zh-HK". With no
    // stored tag, or one that matches no known locale, state.locale stays empty.
    if (const auto tag = s.getLocaleTag()) {
        for (AppLocale locale : appLocales())
            if (languageTag(locale) == *tag)
                state.locale = locale;
    }
    state.port = s.getPort();
    state.multicastGroup = s.getMulticastGroup();
    state.destination = s.getDestination();
    state.saveToGallery = s.isSaveToGallery();
    state.saveToHistory = s.isSaveToHistory();
    state.quickSave = s.isQuickSave();
    state.minimizeToTray = s.isMinimizeToTray();
    state.launchAtStartup = s.isLaunchAtStartup();
    state.autoStartLaunchMinimized = s.isAutoStartLaunchMinimized();
    state.https = s.isHttps();
    state.sendMode = s.getSendMode();
    state.saveWindowPlacement = s.getSaveWindowPlacement();
    state.enableAnimations = s.getEnableAnimations();
    state.deviceType = s.getDeviceType();
    state.deviceModel = s.getDeviceModel();
    state.autoAcceptConnect = s.isAutoAcceptConnect();
    state.accountOpen = s.isAccountOpen();
    state.autoSyncClipboard = s.autoSyncClipboard();
    state.openSystemContextMenus = s.isSystemContextMenusOpened();
    return state;
}

// Needs m_service, so build() must have run before. The order matters: if write throws, apply and
// setState are never reached. With setPort(6000), the store takes 6000 first, then a copy of the
// current state gets port 6000 and replaces the published one. Both functions run before this
// returns, which is why the setters can capture their arguments by reference.
template <class Write, class Apply>
void SettingsNotifier::update(Write write, Apply apply)
{
    write(*m_service);
    SettingsState next = state();
    apply(next);
    setState(std::move(next));
}

void SettingsNotifier::setAlias(const QString &v)
{
    update([&](auto &s) { s.setAlias(v); }, [&](auto &st) { st.alias = v; });
}
void SettingsNotifier::setTheme(ThemeMode v)
{
    update([&](auto &s) { s.setTheme(v); }, [&](auto &st) { st.theme = v; });
}
void SettingsNotifier::setColorMode(ColorMode v)
{
    update([&](auto &s) { s.setColorMode(v); }, [&](auto &st) { st.colorMode = v; });
}
void SettingsNotifier::setLocale(std::optional<AppLocale> v)
{
    // Stores the same tag that build() compares against, so the choice is found again at the next
    // start; an empty locale clears the stored tag.
    update([&](auto &s) { s.setLocaleTag(v ? std::optional(languageTag(*v)) : std::nullopt); },
           [&](auto &st) { st.locale = v; });
}
void SettingsNotifier::setPort(int v)
{
    update([&](auto &s) { s.setPort(v); }, [&](auto &st) { st.port = v; });
}
void SettingsNotifier::setMulticastGroup(const QString &v)
{
    update([&](auto &s) { s.setMulticastGroup(v); }, [&](auto &st) { st.multicastGroup = v; });
}
void SettingsNotifier::setDestination(const std::optional<QString> &v)
{
    update([&](auto &s) { s.setDestination(v); }, [&](auto &st) { st.destination = v; });
}
void SettingsNotifier::setSaveToGallery(bool v)
{
    update([&](auto &s) { s.setSaveToGallery(v); }, [&](auto &st) { st.saveToGallery = v; });
}
void SettingsNotifier::setQuickSave(bool v)
{
    update([&](auto &s) { s.setQuickSave(v); }, [&](auto &st) { st.quickSave = v; });
}
void SettingsNotifier::setMinimizeToTray(bool v)
{
    update([&](auto &s) { s.setMinimizeToTray(v); }, [&](auto &st) { st.minimizeToTray = v; });
}
void SettingsNotifier::setLaunchAtStartup(bool v)
{
    update([&](auto &s) { s.setLaunchAtStartup(v); }, [&](auto &st) { st.launchAtStartup = v; });
}
void SettingsNotifier::setAutoStartLaunchMinimized(bool v)
{
    update([&](auto &s) { s.setAutoStartLaunchMinimized(v); }, [&](auto &st) { st.autoStartLaunchMinimized = v; });
}
void SettingsNotifier::setHttps(bool v)
{
    update([&](auto &s) { s.setHttps(v); }, [&](auto &st) { st.https = v; });
}
void SettingsNotifier::setSaveWindowPlacement(bool v)
{
    update([&](auto &s) { s.setSaveWindowPlacement(v); }, [&](auto &st) { st.saveWindowPlacement = v; });
}
void SettingsNotifier::setEnableAnimations(bool v)
{
    update([&](auto &s) { s.setEnableAnimations(v); }, [&](auto &st) { st.enableAnimations = v; });
}
void SettingsNotifier::setAutoSyncClipboard(bool v)
{
    update(
        [&](auto &s) {
            s.setAutoSyncClipboard(v);
            // Sent from inside the write step, so a failed store sends nothing. A directly
            // connected slot still sees the old flag in state() and has to use the argument.
            emit autoSyncClipboardStored(v);
        },
        [&](auto &st) { st.autoSyncClipboard = v; });
}
void SettingsNotifier::setSystemContextMenusOpen(bool v)
{
    update([&](auto &s) { s.setSystemContextMenusOpen(v); }, [&](auto &st) { st.openSystemContextMenus = v; });
}

} // namespace kvr
