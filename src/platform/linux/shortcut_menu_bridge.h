#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>

namespace kvr {

// Carries a click on one of the file-manager entries from the helper
// sub-command to the running instance over the session bus, and hands it to
// the listener (the desktop home page's onShortcutMenuClicked). Clicks that
// arrive before a listener has attached are kept and delivered on attach().
class ShortcutMenuBridge : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.qinghedu.ShortcutMenu")
public:
    static constexpr const char *kService = "org.qinghedu.Qinghedu";
    static constexpr const char *kPath = "/org/qinghedu/ShortcutMenu";
    static constexpr const char *kInterface = "org.qinghedu.ShortcutMenu";

    explicit ShortcutMenuBridge(QObject *parent = nullptr);

    // The bridge of the running instance.
    static ShortcutMenuBridge &instance();

    // Publishes the bridge on the bus under kService. False (logged) when the
    // bus is unreachable or another instance already holds the name.
    bool listen(QDBusConnection bus);

    // The listener is ready: pending clicks are emitted now, later ones at once.
    Q_INVOKABLE void attach();

    // Client side (the helper sub-command): one call per path. Throws
    // PlatformError when no running instance answers.
    static void sendToRunningInstance(QDBusConnection bus, const QString &key, const QStringList &paths);

public slots:
    // Called over the bus. Unknown keys and relative paths are refused.
    Q_SCRIPTABLE void Clicked(const QString &key, const QString &path);

signals:
    void clicked(const QString &key, const QString &path);

private:
    bool m_attached = false;
    QList<QPair<QString, QString>> m_pending;
};

} // namespace kvr
