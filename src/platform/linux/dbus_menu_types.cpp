/*
 * Converts the tray and menu structs to and from D-Bus messages. Each pair of operators has to
 * write and read the same fields in the same order, since that order is also the type's wire
 * signature. registerDBusMenuTypes has to run before the types travel in a message, because Qt
 * finds the operators through that registration.
 */
#include "platform/linux/dbus_menu_types.h"

#include <QDBusMetaType>

namespace kvr {

QDBusArgument &operator<<(QDBusArgument &arg, const SniPixmap &v)
{
    // The structure calls group the three fields into one (iiay) value; without them they would be
    // written as separate values.
    arg.beginStructure();
    arg << v.width << v.height << v.bytes;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, SniPixmap &v)
{
    arg.beginStructure();
    arg >> v.width >> v.height >> v.bytes;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const SniToolTip &v)
{
    arg.beginStructure();
    arg << v.iconName << v.pixmaps << v.title << v.description;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, SniToolTip &v)
{
    arg.beginStructure();
    arg >> v.iconName >> v.pixmaps >> v.title >> v.description;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuLayout &v)
{
    arg.beginStructure();
    arg << v.id << v.properties;
    // The element type is given up front, so an item without children still writes a typed, empty
    // array.
    arg.beginArray(QMetaType::fromType<QDBusVariant>());
    // A D-Bus signature cannot contain itself, so each child goes inside a variant. Writing that
    // variant calls this operator again, once per level of the menu.
    for (const DBusMenuLayout &child : v.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuLayout &v)
{
    arg.beginStructure();
    arg >> v.id >> v.properties;
    arg.beginArray();
    // Reading into a layout that was already used must replace its children, not add to them.
    v.children.clear();
    while (!arg.atEnd()) {
        QDBusVariant wrapped;
        arg >> wrapped;
        DBusMenuLayout child;
        // A struct inside a received variant arrives as an unread QDBusArgument. Extracting the
        // child from it calls this operator again for the next level down.
        wrapped.variant().value<QDBusArgument>() >> child;
        v.children.push_back(std::move(child));
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItemProperties &v)
{
    arg.beginStructure();
    arg << v.id << v.properties;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItemProperties &v)
{
    arg.beginStructure();
    arg >> v.id >> v.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuEvent &v)
{
    arg.beginStructure();
    arg << v.id << v.eventId << v.data << v.timestamp;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuEvent &v)
{
    arg.beginStructure();
    arg >> v.id >> v.eventId >> v.data >> v.timestamp;
    arg.endStructure();
    return arg;
}

void registerDBusMenuTypes()
{
    // The static initialiser runs on the first call alone, also when threads race; later calls do
    // nothing.
    static const bool registered = [] {
        qDBusRegisterMetaType<SniPixmap>();
        // The signature of a list is built from that of its element, so both types are registered.
        qDBusRegisterMetaType<SniPixmapList>();
        qDBusRegisterMetaType<SniToolTip>();
        qDBusRegisterMetaType<DBusMenuLayout>();
        qDBusRegisterMetaType<DBusMenuItemProperties>();
        qDBusRegisterMetaType<DBusMenuItemPropertiesList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        qDBusRegisterMetaType<QList<int>>();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace kvr
