/*
 * Asks a yes-or-no question through the navigator's dialog stack and turns the QVariant it answers
 * into a bool, an invalid one counting as a refusal.
 */
#include "core/navigation/permission_alert.h"

#include "core/navigation/navigator.h"
#include "core/state/container.h"

namespace kvr {

QFuture<bool> showPermissionAlert(Container &c, const QString &title, const QString &content, int *dialogId)
{
    return c.read(navigatorProvider)
        .showDialog(QStringLiteral("PermissionAlertDialog"),
                    {{QStringLiteral("title"), title}, {QStringLiteral("text"), content}}, dialogId)
        .then(&c, [](const QVariant &answer) { return answer.isValid() && answer.toBool(); });
}

} // namespace kvr
