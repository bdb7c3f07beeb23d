/*
 * Shows a tray icon by publishing an item object and a menu object on the session bus and
 * registering with the desktop's watcher. show() exports both and sends the registration; its
 * reply leads to a check for a tray host, and a refusal or a missing host is reported through
 * Tray::onBackendLost(). Calls from the host enter through the two adaptors, which read the stored
 * tooltip, icon and menu or pass clicks on. Clicks reach the Tray through the event loop, after
 * the D-Bus slot has returned.
 */
#include "platform/linux/status_notifier_item.h"

#include "core/logging/logger.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusPendingCallWatcher>
#include <QImage>
#include <QImage>
#include <QtEndian>

namespace kvr {

namespace {
const Logger log("TrayHelper");

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// The tray icon: the logo at the sizes hosts ask for most.
SniPixmapList drawIcon()
{
    SniPixmapList pixmaps;
    const QImage logo(QStringLiteral(":/assets/img/logo-64.png"));
    if (logo.isNull())
        return pixmaps;
    for (int size : {22, 32, 64}) {
        const QImage image = logo.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_ARGB32);
        // Four bytes per pixel without row padding: the 22-pixel icon takes 22 * 22 * 4 = 1936
        // bytes. The loops read a full square, so the logo itself has to be square;
        // KeepAspectRatio would make one side shorter otherwise.
        QByteArray bytes(size * size * 4, Qt::Uninitialized);
        auto *out = reinterpret_cast<quint32 *>(bytes.data());
        for (int y = 0; y < size; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            // The bus format wants the bytes in the order A, R, G, B on every machine: the pixel
            // 0xFF102030 is stored as FF 10 20 30.
            for (int x = 0; x < size; ++x)
                out[y * size + x] = qToBigEndian<quint32>(line[x]);
        }
        pixmaps.append({size, size, bytes});
    }
    return pixmaps;
}
} // namespace

StatusNotifierItem::StatusNotifierItem(Tray &tray, QDBusConnection bus) : m_tray(tray), m_bus(std::move(bus))
{
    registerDBusMenuTypes();
}

// Takes back what show() published, provided it got as far as owning the bus name.
StatusNotifierItem::~StatusNotifierItem()
{
    if (m_registered) {
        m_bus.unregisterObject(QLatin1String(kItemPath));
        m_bus.unregisterObject(QLatin1String(kMenuPath));
        m_bus.unregisterService(m_serviceName);
    }
}

bool StatusNotifierItem::show(const QString &tooltip, const QList<TrayMenuItem> &menu)
{
    m_tooltip = tooltip;
    m_menu = menu;
    // Without a watcher nothing is exported, and the caller learns at once that this kind of tray
    // is not available.
    if (!m_bus.isConnected() || !m_bus.interface() || !m_bus.interface()->isServiceRegistered(kWatcherService))
        return false;
    m_icon = drawIcon();
    // Adaptors have to exist before registerObject(), which exports the ones it finds on the
    // object. Each is a child of its object and is deleted with it.
    new StatusNotifierItemAdaptor(this);
    // The menu gets an object of its own because ExportAdaptors publishes all adaptors of an
    // object under one path; on this object both interfaces would appear at both paths.
    m_menuObject = new QObject(this);
    new DBusMenuAdaptor(m_menuObject, this);
    static int counter = 0;
    // The counter keeps names apart when one process creates several items: in process 4321 the
    // first is org.kde.StatusNotifierItem-4321-1, the next ends in -2.
    m_serviceName =
        QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    if (!m_bus.registerObject(QLatin1String(kItemPath), this, QDBusConnection::ExportAdaptors) ||
        !m_bus.registerObject(QLatin1String(kMenuPath), m_menuObject, QDBusConnection::ExportAdaptors) ||
        !m_bus.registerService(m_serviceName)) {
        log.warning(QStringLiteral("Failed to init tray"), m_bus.lastError().message());
        return false;
    }
    m_registered = true;
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, QStringLiteral("/StatusNotifierWatcher"),
                                                       kWatcherService, QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    // Answered later; a refusal takes the tray away again.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    // With this object as parent and context, the handler cannot run once the item is destroyed.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (watcher->isError()) {
            log.warning(QStringLiteral("Failed to init tray"), watcher->error().message());
            m_tray.onBackendLost();
            return;
        }
        checkHostPresent();
    });
    // True means that the registration was sent; whether the icon appears is known only after the
    // replies.
    return true;
}

void StatusNotifierItem::checkHostPresent()
{
    // A watcher without a host shows no icon.
    QDBusMessage get =
        QDBusMessage::createMethodCall(kWatcherService, QStringLiteral("/StatusNotifierWatcher"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // A failed query does not prove that the host is missing, so the tray is kept.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        // Properties.Get wraps its result in a variant, which has to be unwrapped before the
        // boolean can be read.
        if (!reply.arguments().constFirst().value<QDBusVariant>().variant().toBool()) {
            log.warning(QStringLiteral("Failed to init tray"), QStringLiteral("no tray host is running"));
            m_tray.onBackendLost();
        }
    });
}

// Id 0 is the root and id n is the entry m_menu[n - 1]. With three entries, id 3 gives m_menu[2],
// while 4 or -1 gives an empty map.
QVariantMap StatusNotifierItem::itemProperties(int id) const
{
    if (id == 0)
        return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
    if (id < 1 || id > m_menu.size())
        return {};
    return {{QStringLiteral("type"), QStringLiteral("standard")},
            {QStringLiteral("label"), m_menu[id - 1].label},
            {QStringLiteral("enabled"), true},
            {QStringLiteral("visible"), true}};
}

// Builds a tree of one level, using the same ids that itemProperties() and menuEvent() translate
// back into list positions.
DBusMenuLayout StatusNotifierItem::layout() const
{
    DBusMenuLayout root{0, itemProperties(0), {}};
    for (int i = 0; i < m_menu.size(); ++i)
        root.children.push_back({i + 1, itemProperties(i + 1), {}});
    return root;
}

// Queued, so the host gets its reply before the Tray acts. The call captures the Tray and not this
// item, which may be gone by then.
void StatusNotifierItem::activate()
{
    QMetaObject::invokeMethod(
        &m_tray, [tray = &m_tray] { tray->onIconActivated(); }, Qt::QueuedConnection);
}

void StatusNotifierItem::menuEvent(int id, const QString &eventId)
{
    // Hosts also report events such as opening or hovering; these and ids outside the menu are
    // dropped.
    if (eventId != QLatin1String("clicked") || id < 1 || id > m_menu.size())
        return;
    // After the reply has gone out: the close entry ends the process.
    const QString key = m_menu[id - 1].key;
    QMetaObject::invokeMethod(
        &m_tray, [tray = &m_tray, key] { tray->onMenuItemClicked(key); }, Qt::QueuedConnection);
}

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem *item)
    : QDBusAbstractAdaptor(item), m_item(item)
{}

void StatusNotifierItemAdaptor::Activate(int, int) { m_item->activate(); }
// This call and the next two belong to the interface, so they are answered, but they have no
// effect.
void StatusNotifierItemAdaptor::SecondaryActivate(int, int) {}
void StatusNotifierItemAdaptor::ContextMenu(int, int) {}
void StatusNotifierItemAdaptor::Scroll(int, const QString &) {}

DBusMenuAdaptor::DBusMenuAdaptor(QObject *menuObject, StatusNotifierItem *item)
    : QDBusAbstractAdaptor(menuObject), m_item(item)
{}

// Answers with two values: the returned revision, which is the constant 1, and the layout as an
// out argument. The requested property names are not used as a filter, so nodes carry all their
// properties.
uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList &, DBusMenuLayout &layout)
{
    const DBusMenuLayout root = m_item->layout();
    if (parentId == 0) {
        layout = root;
        // Depth 0 asks for the node alone. Any other depth gives the complete menu, as there is
        // only one level below the root.
        if (recursionDepth == 0)
            layout.children.clear();
    } else {
        // Entries have no children. An id outside the menu gives a node with empty properties and
        // no error.
        layout = DBusMenuLayout{parentId, m_item->itemProperties(parentId), {}};
    }
    return 1;
}

DBusMenuItemPropertiesList DBusMenuAdaptor::GetGroupProperties(const QList<int> &ids, const QStringList &)
{
    DBusMenuItemPropertiesList result;
    // Each requested id gets a result, with an empty map when the menu has no such entry.
    for (int id : ids)
        result.append({id, m_item->itemProperties(id)});
    return result;
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString &name)
{
    return QDBusVariant(m_item->itemProperties(id).value(name));
}

void DBusMenuAdaptor::Event(int id, const QString &eventId, const QDBusVariant &, uint)
{
    m_item->menuEvent(id, eventId);
}

QList<int> DBusMenuAdaptor::EventGroup(const DBusMenuEventList &events)
{
    for (const DBusMenuEvent &event : events)
        m_item->menuEvent(event.id, event.eventId);
    return {};
}

// False tells the host that the layout it has already fetched needs no refresh before the menu
// opens.
bool DBusMenuAdaptor::AboutToShow(int) { return false; }

QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int> &, QList<int> &idErrors)
{
    // The reference parameter is sent back as a second result, here always empty.
    idErrors.clear();
    return {};
}

} // namespace kvr
