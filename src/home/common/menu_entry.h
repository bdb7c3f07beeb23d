#pragma once

#include "model/record/record.h"

#include <QObject>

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

} // namespace kvr
