#pragma once

#include "model/record/record.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

namespace kvr {

// One entry of a context menu: handlers act on its id, the text is only shown
// (QML: `menuEntry`).
struct MenuEntry {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
public:
    QString id;
    QString text;

    bool operator==(const MenuEntry &) const = default;
};
KVR_RECORD(MenuEntry, (id, text))

// The entries as QML holds them: [{id, text}].
inline QVariantList menuEntriesToQml(const QList<MenuEntry> &entries)
{
    QVariantList list;
    for (const MenuEntry &e : entries)
        list.append(QVariantMap{{QStringLiteral("id"), e.id}, {QStringLiteral("text"), e.text}});
    return list;
}

} // namespace kvr
