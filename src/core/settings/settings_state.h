#pragma once

#include "core/i18n/app_locale.h"
#include "core/settings/persistence_service.h"

namespace kvr {

// The immutable snapshot of the user settings that screens and services watch.
struct SettingsState {
    QString showToken;
    QString alias;
    ThemeMode theme = ThemeMode::system;
    ColorMode colorMode = ColorMode::system;
    std::optional<AppLocale> locale;
    int port = 53317;
    QString multicastGroup;
    std::optional<QString> destination;
    bool saveToGallery = false;
    bool saveToHistory = true;
    bool quickSave = false;
    bool minimizeToTray = true;
    bool launchAtStartup = false;
    bool autoStartLaunchMinimized = false;
    bool https = false;
    SendMode sendMode = SendMode::single;
    bool saveWindowPlacement = true;
    bool enableAnimations = true;
    std::optional<DeviceType> deviceType;
    std::optional<QString> deviceModel;
    bool autoAcceptConnect = false;
    bool accountOpen = true;
    bool autoSyncClipboard = false;
    bool openSystemContextMenus = true;

    bool operator==(const SettingsState &) const = default;
};
KVR_RECORD(SettingsState,
           (showToken, alias, theme, colorMode, locale, port, multicastGroup, destination, saveToGallery, saveToHistory,
            quickSave, minimizeToTray, launchAtStartup, autoStartLaunchMinimized, https, sendMode, saveWindowPlacement,
            enableAnimations, deviceType, deviceModel, autoAcceptConnect, accountOpen, autoSyncClipboard,
            openSystemContextMenus))

} // namespace kvr
