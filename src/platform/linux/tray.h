#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kvr {

// The tray menu's entries; each menu item's key is the entry's name.
enum class TrayEntry { open, close };

struct TrayMenuItem {
    QString key;
    QString label;
    bool operator==(const TrayMenuItem &) const = default;
};

// How the tray reaches the desktop. An implementation shows the icon with the
// tooltip and the menu, and reports presses and menu clicks back to the Tray.
class TrayBackend {
public:
    virtual ~TrayBackend() = default;
    // False when the desktop has no tray to show it in.
    virtual bool show(const QString &tooltip, const QList<TrayMenuItem> &menu) = 0;
};

// The tray icon with its two-entry menu, through which the hidden window
// comes back and the process ends.
class Tray : public QObject {
    Q_OBJECT
public:
    // The menu in the locale that is current now; built once per tray.
    static QList<TrayMenuItem> buildMenu();

    explicit Tray(QObject *parent = nullptr);

    // Shows the tray through the backend; tells the window's close handling
    // whether a tray exists. Never throws (a failure is logged).
    bool init(std::unique_ptr<TrayBackend> backend);

    // How the process ends from the close entry (immediate exit with code 0),
    // once nothing would be cut short or the person agreed (QuitGuard).
    void setExitHandler(std::function<void()> exit) { m_exit = std::move(exit); }

    const QList<TrayMenuItem> &menu() const { return m_menu; }

    // Events from the backend.
    void onIconActivated();
    void onMenuItemClicked(const QString &key);
    // The desktop refused the icon after all: the program goes on without a tray.
    void onBackendLost();

private:
    std::unique_ptr<TrayBackend> m_backend;
    QList<TrayMenuItem> m_menu;
    std::function<void()> m_exit;
};

// Creates the tray of this process on the session bus (a StatusNotifierItem).
// Without a tray host the program runs without a tray.
void initTray();

} // namespace kvr
