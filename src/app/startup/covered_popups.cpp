#include "app/startup/covered_popups.h"

#include "core/navigation/navigator.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace kvr {

namespace {

// The open popups of the window's object tree that are not the navigator's
// dialogs (those carry their `navId`).
QList<QObject *> openForeignPopups(QQuickWindow &window)
{
    QList<QObject *> found;
    for (QObject *object : window.findChildren<QObject *>()) {
        if (object->inherits("QQuickPopup") && object->property("opened").toBool() &&
            !object->property("navId").isValid())
            found.append(object);
    }
    return found;
}

} // namespace

void closePopupsOnPagePush(Navigator &navigator, QQuickWindow *window)
{
    if (!window)
        return;
    QPointer<QQuickWindow> guard(window);
    QObject::connect(&navigator, &Navigator::pushed, window, [guard](int, const QString &, bool dialog) {
        if (dialog || !guard)
            return;
        for (QObject *popup : openForeignPopups(*guard)) {
            // A dialog is cancelled, so that whoever waits on it (a folder
            // dialog's owner) learns it ended; a menu or popup just closes.
            if (popup->inherits("QQuickDialog"))
                QMetaObject::invokeMethod(popup, "reject");
            else
                QMetaObject::invokeMethod(popup, "close");
        }
    });
}

} // namespace kvr
