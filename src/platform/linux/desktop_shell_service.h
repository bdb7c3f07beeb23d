#pragma once

#include <QObject>

namespace kvr {

// The shell operations the settings and home screens call (import
// Qinghedu, singleton `DesktopShell`): start at login, the file-manager
// entries, and showing or hiding the window.
class DesktopShellService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Writes or removes the autostart entry; false when that failed.
    Q_INVOKABLE bool initAutoStart(bool enable);
    // Adds or removes both file-manager entries; false when that failed.
    Q_INVOKABLE bool registerContextMenus();
    Q_INVOKABLE bool unregisterContextMenus();
    Q_INVOKABLE void showFromTray();
    Q_INVOKABLE void hideToTray();
};

} // namespace kvr
