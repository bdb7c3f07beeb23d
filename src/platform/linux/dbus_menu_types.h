#pragma once

#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QVariantMap>

#include <vector>

namespace kvr {

// The wire types of the StatusNotifierItem and com.canonical.dbusmenu interfaces.

// a(iiay): one icon image, ARGB32 in network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using SniPixmapList = QList<SniPixmap>;

// (sa(iiay)ss)
struct SniToolTip {
    QString iconName;
    SniPixmapList pixmaps;
    QString title;
    QString description;
};

// (ia{sv}av): a menu item with its children, each child wrapped in a variant.
struct DBusMenuLayout {
    int id = 0;
    QVariantMap properties;
    std::vector<DBusMenuLayout> children;
};

// (ia{sv})
struct DBusMenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemPropertiesList = QList<DBusMenuItemProperties>;

// (isvu)
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

QDBusArgument &operator<<(QDBusArgument &arg, const SniPixmap &v);
const QDBusArgument &operator>>(const QDBusArgument &arg, SniPixmap &v);
QDBusArgument &operator<<(QDBusArgument &arg, const SniToolTip &v);
const QDBusArgument &operator>>(const QDBusArgument &arg, SniToolTip &v);
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuLayout &v);
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuLayout &v);
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItemProperties &v);
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItemProperties &v);
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuEvent &v);
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuEvent &v);

// Registers the types with the D-Bus type system (once per process).
void registerDBusMenuTypes();

} // namespace kvr

Q_DECLARE_METATYPE(kvr::SniPixmap)
Q_DECLARE_METATYPE(kvr::SniToolTip)
Q_DECLARE_METATYPE(kvr::DBusMenuLayout)
Q_DECLARE_METATYPE(kvr::DBusMenuItemProperties)
Q_DECLARE_METATYPE(kvr::DBusMenuEvent)
