#pragma once

#include "core/settings/settings_state.h"
#include "core/state/container.h"

namespace kvr {

// Builds SettingsState from the store once and, for each change, writes the
// store first and then publishes a new snapshot. A failed write throws and
// leaves the published state as it was.
class SettingsNotifier : public Notifier<SettingsState> {
    Q_OBJECT
public:
    Q_INVOKABLE void setAlias(const QString &alias);
    void setTheme(ThemeMode theme);
    void setColorMode(ColorMode mode);
    void setLocale(std::optional<AppLocale> locale);
    Q_INVOKABLE void setPort(int port);
    Q_INVOKABLE void setMulticastGroup(const QString &group);
    void setDestination(const std::optional<QString> &destination);
    Q_INVOKABLE void setSaveToGallery(bool on);
    Q_INVOKABLE void setQuickSave(bool on);
    Q_INVOKABLE void setMinimizeToTray(bool on);
    Q_INVOKABLE void setLaunchAtStartup(bool on);
    Q_INVOKABLE void setAutoStartLaunchMinimized(bool on);
    Q_INVOKABLE void setHttps(bool on);
    Q_INVOKABLE void setSaveWindowPlacement(bool on);
    Q_INVOKABLE void setEnableAnimations(bool on);
    Q_INVOKABLE void setAutoSyncClipboard(bool on);
    Q_INVOKABLE void setSystemContextMenusOpen(bool on);

signals:
    // After the store holds the new flag and before the new state is published;
    // the clipboard watcher starts or stops on it.
    void autoSyncClipboardStored(bool on);

protected:
    SettingsState build() override;

private:
    template <class Write, class Apply> void update(Write write, Apply apply);
    PersistenceService *m_service = nullptr;
};

inline const NotifierProvider<SettingsNotifier> settingsProvider{"settingsProvider"};

} // namespace kvr
