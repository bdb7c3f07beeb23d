#pragma once

#include <QObject>
#include <QUrl>
#include <QString>

namespace kvr {

class Container;

// The setters of the settings tab, the network, theme and language pages
// (QML singleton `SettingsActions`, import Qinghedu). Each writes the
// settings store first; a failing write is reported to the error reporter,
// stores nothing and answers false, so a control bound to the settings state
// keeps showing the stored value.
class SettingsActions : public QObject {
    Q_OBJECT
    // Whether the system's colours could be read at start (the colour row).
    Q_PROPERTY(bool systemColorsAvailable READ systemColorsAvailable CONSTANT)
    // Whether this is a TV device (text inputs become dialog buttons).
    Q_PROPERTY(bool tv READ tv CONSTANT)

public:
    explicit SettingsActions(Container &container, QObject *parent = nullptr);

    bool systemColorsAvailable() const;
    bool tv() const;

    // The switches that only store their flag, by the name of their field in
    // the settings state: quickSave, minimizeToTray, autoSyncClipboard,
    // saveWindowPlacement, autoStartLaunchMinimized, enableAnimations, https.
    Q_INVOKABLE bool setFlag(const QString &field, bool on);

    // The port field: a text that is a whole number is stored as the port;
    // anything else stores nothing and answers false.
    Q_INVOKABLE bool setPortText(const QString &text);
    // Stored as typed, an empty text too.
    Q_INVOKABLE bool setMulticastGroup(const QString &group);

    // "system", "light" or "dark".
    Q_INVOKABLE bool setTheme(const QString &mode);
    Q_INVOKABLE bool setColorMode(const QString &mode);

    // An interface language by its locale name ("en", "zhHk", "zhTw"), or an
    // empty text to follow the system. Stores the choice, then switches the
    // running interface to it.
    Q_INVOKABLE bool setLocale(const QString &locale);

    // The receive folder; an empty path goes back to the default folder.
    Q_INVOKABLE bool setDestination(const QString &path);
    // Where the receive folder's dialog opens: the receive folder (the
    // default one while none is chosen), or the home folder when it is missing.
    Q_INVOKABLE QUrl receiveFolder() const;

    // Stores the switch, then adds (on) or removes (off) the file-manager
    // entries; their outcome is only logged.
    Q_INVOKABLE bool setSystemContextMenusOpen(bool on);

    // Registers or removes the start-at-login entry and stores the flag only
    // when that worked; otherwise shows "自动启动设置失败！" and stores nothing.
    Q_INVOKABLE bool setLaunchAtStartup(bool on);

    // The "网络设置" row: adds the file-manager entries, then pushes the
    // network settings page.
    Q_INVOKABLE void openNetworkSettings();

private:
    template <class Write>
    bool store(const char *what, Write write);

    Container &m_container;
};

} // namespace kvr
