#pragma once

#include "core/settings/settings_state.h"
#include "core/state/container.h"
#include "core/state/typed_state.h"

namespace kvr {

// Builds SettingsState from the store once and, for each change, writes the
// store first and then publishes a new snapshot. A failed write throws and
// leaves the published state as it was. The settings screens reach these
// through a QML-facing wrapper that reports failures; they read the state by
// type (QML singleton `Settings`).
class SettingsNotifier : public KVR_TYPED_NOTIFIER(SettingsState) {
    Q_OBJECT
    Q_PROPERTY(kvr::SettingsState state READ state NOTIFY stateChanged)
public:
    void setAlias(const QString &alias);
    void setTheme(ThemeMode theme);
    void setColorMode(ColorMode mode);
    void setLocale(std::optional<AppLocale> locale);
    void setPort(int port);
    void setMulticastGroup(const QString &group);
    void setDestination(const std::optional<QString> &destination);
    void setSaveToGallery(bool on);
    void setQuickSave(bool on);
    void setMinimizeToTray(bool on);
    void setLaunchAtStartup(bool on);
    void setAutoStartLaunchMinimized(bool on);
    void setHttps(bool on);
    void setSaveWindowPlacement(bool on);
    void setEnableAnimations(bool on);
    void setAutoSyncClipboard(bool on);
    void setSystemContextMenusOpen(bool on);

signals:
    // After the store holds the new flag and before the new state is published;
    // the clipboard watcher starts or stops on it.
    void autoSyncClipboardStored(bool on);

protected:
    SettingsState build() override;

private:
    template <class Write, class Apply>
    void update(Write write, Apply apply);
    PersistenceService *m_service = nullptr;
};

inline const NotifierProvider<SettingsNotifier> settingsProvider{"settingsProvider"};

} // namespace kvr
