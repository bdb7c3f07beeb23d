/*
 * Declares a tray icon backend and the two D-Bus adaptors through which a desktop host sees it.
 * StatusNotifierItem holds the state: tooltip, icon pixels and menu entries, all filled by show().
 * The adaptors keep no copies; they read from the item on each request and hand activations and
 * menu events to it, and it forwards them to the Tray. Until show() has run there is nothing on
 * the bus.
 */
#pragma once

#include "platform/linux/dbus_menu_types.h"
#include "platform/linux/tray.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>

namespace kvr {

// The tray icon as a freedesktop StatusNotifierItem on the session bus, with
// its menu exported as com.canonical.dbusmenu. The desktop's tray host shows
// it once the StatusNotifierWatcher has accepted the registration.
class StatusNotifierItem : public QObject, public TrayBackend {
    Q_OBJECT
public:
    static constexpr const char *kItemPath = "/StatusNotifierItem";
    // Used both to export the menu object and as the value of the adaptor's Menu property; the two
    // have to agree for a host to find the menu.
    static constexpr const char *kMenuPath = "/MenuBar";

    // Keeps a reference to the tray, which therefore has to outlive this item.
    StatusNotifierItem(Tray &tray, QDBusConnection bus);
    ~StatusNotifierItem() override;

    // False when there is no watcher or the export fails. After true, a refusal can still follow
    // through Tray::onBackendLost().
    bool show(const QString &tooltip, const QList<TrayMenuItem> &menu) override;

    // The bus name this item registered under.
    QString serviceName() const { return m_serviceName; }

    // Called by the adaptors.
    QString title() const { return m_tooltip; }
    // Empty before show(), and also when the logo cannot be loaded.
    SniPixmapList iconPixmaps() const { return m_icon; }
    DBusMenuLayout layout() const;
    // Takes a menu id, not a list index: 0 is the root, and entries start at 1.
    QVariantMap itemProperties(int id) const;
    void activate();
    // Acts on "clicked" alone; the entry's key, not its id, is passed to the Tray.
    void menuEvent(int id, const QString &eventId);

private:
    // Runs after the watcher has accepted the item, because acceptance alone does not mean that
    // something draws it.
    void checkHostPresent();

    Tray &m_tray;
    QDBusConnection m_bus;
    QString m_serviceName;
    QString m_tooltip;
    // The order fixes the menu ids, so a change to this list while a host shows the menu would
    // shift the meaning of its clicks.
    QList<TrayMenuItem> m_menu;
    SniPixmapList m_icon;
    QObject *m_menuObject = nullptr;
    // True once both objects and the bus name are registered; tells the destructor that there is
    // something to take back.
    bool m_registered = false;
};

// The icon's side of the bus interface. The host reads the properties below by their exact names,
// and the public slots are the methods it can call. It is a child of the item, so m_item is valid
// for its whole life.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(kvr::SniPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyText)
    Q_PROPERTY(kvr::SniPixmapList OverlayIconPixmap READ emptyPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyText)
    Q_PROPERTY(kvr::SniPixmapList AttentionIconPixmap READ emptyPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyText)
    Q_PROPERTY(kvr::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem *item);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("qinghedu"); }
    QString title() const { return m_item->title(); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    // Offered next to the pixels of IconPixmap, so a host can draw the icon even if its theme has
    // none of this name.
    QString iconName() const { return QStringLiteral("qinghedu"); }
    SniPixmapList iconPixmap() const { return m_item->iconPixmaps(); }
    QString emptyText() const { return {}; }
    SniPixmapList emptyPixmaps() const { return {}; }
    // Only the title field is filled; icon name, pixels and description stay empty.
    SniToolTip toolTip() const { return {QString(), {}, m_item->title(), QString()}; }
    // With false, a host reports a primary click through Activate() instead of opening the menu.
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(QLatin1String(StatusNotifierItem::kMenuPath)); }

public slots:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString &orientation);

signals:
    void NewTitle();
    void NewIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    StatusNotifierItem *m_item;
};

// The menu's side of the bus interface. It sits on the separate menu object, which is a child of
// the item, so m_item outlives this adaptor. The slot signatures form the D-Bus signatures, so
// changing a parameter type changes what hosts can call.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    DBusMenuAdaptor(QObject *menuObject, StatusNotifierItem *item);

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    // The non-const reference becomes a second reply value after the returned revision.
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames, kvr::DBusMenuLayout &layout);
    kvr::DBusMenuItemPropertiesList GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames);
    QDBusVariant GetProperty(int id, const QString &name);
    void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp);
    QList<int> EventGroup(const kvr::DBusMenuEventList &events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors);

signals:
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    StatusNotifierItem *m_item;
};

} // namespace kvr
