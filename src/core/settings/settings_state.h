/*
 * Holds one copyable value with all user settings, readable from both C++ and QML. C++ code uses
 * the typed members directly, while QML goes through the properties, where small reader methods
 * convert enumerations and optionals into types it can show. A new setting needs a member, a
 * property and an entry in the record list at the end, and the notifier has to fill it when it
 * builds the state.
 */
#pragma once

#include "core/i18n/app_locale.h"
#include "core/settings/persistence_service.h"
#include "core/state/typed_state.h"

#include <QObject>

namespace kvr {

// The immutable snapshot of the user settings that screens and services watch.
// The screens read it as `settingsState` (enumerations by name, an empty
// optional as null), as the generic state map shows it.
struct SettingsState {
    // A gadget has no signals, so no property can announce a change by itself. They are CONSTANT
    // because a change arrives as a whole new snapshot.
    Q_GADGET
    Q_PROPERTY(QString showToken MEMBER showToken CONSTANT)
    Q_PROPERTY(QString alias MEMBER alias CONSTANT)
    Q_PROPERTY(QString theme READ themeName CONSTANT)
    Q_PROPERTY(QString colorMode READ colorModeName CONSTANT)
    Q_PROPERTY(QVariant locale READ localeName CONSTANT)
    Q_PROPERTY(int port MEMBER port CONSTANT)
    Q_PROPERTY(QString multicastGroup MEMBER multicastGroup CONSTANT)
    Q_PROPERTY(QVariant destination READ destinationValue CONSTANT)
    Q_PROPERTY(bool saveToGallery MEMBER saveToGallery CONSTANT)
    Q_PROPERTY(bool saveToHistory MEMBER saveToHistory CONSTANT)
    Q_PROPERTY(bool quickSave MEMBER quickSave CONSTANT)
    Q_PROPERTY(bool minimizeToTray MEMBER minimizeToTray CONSTANT)
    Q_PROPERTY(bool launchAtStartup MEMBER launchAtStartup CONSTANT)
    Q_PROPERTY(bool autoStartLaunchMinimized MEMBER autoStartLaunchMinimized CONSTANT)
    Q_PROPERTY(bool https MEMBER https CONSTANT)
    Q_PROPERTY(QString sendMode READ sendModeName CONSTANT)
    Q_PROPERTY(bool saveWindowPlacement MEMBER saveWindowPlacement CONSTANT)
    Q_PROPERTY(bool enableAnimations MEMBER enableAnimations CONSTANT)
    Q_PROPERTY(QVariant deviceType READ deviceTypeName CONSTANT)
    Q_PROPERTY(QVariant deviceModel READ deviceModelValue CONSTANT)
    Q_PROPERTY(bool autoAcceptConnect MEMBER autoAcceptConnect CONSTANT)
    Q_PROPERTY(bool accountOpen MEMBER accountOpen CONSTANT)
    Q_PROPERTY(bool autoSyncClipboard MEMBER autoSyncClipboard CONSTANT)
    Q_PROPERTY(bool openSystemContextMenus MEMBER openSystemContextMenus CONSTANT)
public:
    QString showToken;
    QString alias;
    // The initial values here and below matter only for a SettingsState created on its own; the
    // notifier's build() overwrites them with what the service answers.
    ThemeMode theme = ThemeMode::system;
    ColorMode colorMode = ColorMode::system;
    // Empty when no language is chosen or the stored tag matches no known locale.
    std::optional<AppLocale> locale;
    int port = 53317;
    QString multicastGroup;
    // Empty when no folder is stored, which is different from an empty path.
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

    // Compares member by member, so two snapshots that differ only in port are unequal. Each
    // member type must itself be comparable.
    bool operator==(const SettingsState &) const = default;

    QString themeName() const { return enumName(theme); }
    QString colorModeName() const { return enumName(colorMode); }
    // Returns a QVariant because a plain string or enumeration could not express "not set", which
    // QML sees as null.
    QVariant localeName() const { return qmlOptional(locale); }
    QVariant destinationValue() const { return qmlOptional(destination); }
    QString sendModeName() const { return enumName(sendMode); }
    QVariant deviceTypeName() const { return qmlOptional(deviceType); }
    QVariant deviceModelValue() const { return qmlOptional(deviceModel); }
};
// The macro knows only the names passed to it, so a member left out here stays invisible to
// whatever works on the record. The names follow the order in which the members are declared.
KVR_RECORD(SettingsState,
           (showToken, alias, theme, colorMode, locale, port, multicastGroup, destination, saveToGallery, saveToHistory,
            quickSave, minimizeToTray, launchAtStartup, autoStartLaunchMinimized, https, sendMode, saveWindowPlacement,
            enableAnimations, deviceType, deviceModel, autoAcceptConnect, accountOpen, autoSyncClipboard,
            openSystemContextMenus))

} // namespace kvr
