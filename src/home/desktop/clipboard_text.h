#pragma once

#include <QObject>

namespace kvr {

// Puts a plain text on the system clipboard (QML singleton `ClipboardText`).
class ClipboardText : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void copy(const QString &text);
};

} // namespace kvr
