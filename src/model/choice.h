#pragma once

#include <QMetaType>
#include <QString>

namespace kvr {

// One value of a fixed set as a person picks it: the value the code keeps or
// acts on, and the text shown for it (QML: `choice`). Lists of these feed the
// transfer-mode dialog, the chat input's pickers and the provider drop-down.
struct Choice {
    Q_GADGET
    Q_PROPERTY(QString value MEMBER value CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
public:
    QString value;
    QString text;

    bool operator==(const Choice &) const = default;
};

} // namespace kvr
