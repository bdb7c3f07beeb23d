#include "home/receive/receive_navigation.h"

#include "core/navigation/navigator.h"
#include "nearby/server/server_notifier.h"

namespace kvr {

namespace {

// Removes the lowest page that shows an incoming session which has been
// replaced (and whatever lies above it): the receive page, or the progress
// page of that session. Left in place, every offer that ends cancelled or
// with errors would leave a page behind the next one, and the stack would
// grow with every offer.
void removeReplacedSessionPages(Navigator &navigator, const QString &sessionId)
{
    for (const NavigatorEntry &entry : navigator.state().entries) {
        if (entry.dialog)
            continue;
        const bool stale = entry.name == QLatin1String("ReceivePage") ||
            (entry.name == QLatin1String("ProgressPage") &&
             navigator.arguments(entry.id).value(QStringLiteral("sessionId")).toString() == sessionId);
        if (stale) {
            navigator.remove(entry.id);
            return;
        }
    }
}

} // namespace

void connectReceiveNavigation(Container &container)
{
    ServerNotifier &server = container.read(serverProvider);
    Navigator &navigator = container.read(navigatorProvider);
    const auto popTop = [&navigator] {
        if (navigator.depth() > 0)
            navigator.pop();
    };
    QObject::connect(&server, &ServerNotifier::receivePageRequested, &navigator,
                     [&navigator] { navigator.push(QStringLiteral("ReceivePage")); });
    QObject::connect(&server, &ServerNotifier::progressPageRequested, &navigator,
                     [&navigator](const QString &sessionId) {
                         navigator.push(QStringLiteral("ProgressPage"),
                                        {{QStringLiteral("showAppBar"), false},
                                         {QStringLiteral("closeSessionOnClose"), true},
                                         {QStringLiteral("sessionId"), sessionId}});
                     });
    QObject::connect(&server, &ServerNotifier::receivePageCloseRequested, &navigator, popTop);
    QObject::connect(&server, &ServerNotifier::progressPageCloseRequested, &navigator, popTop);
    QObject::connect(&server, &ServerNotifier::receiveSessionReplaced, &navigator,
                     [&navigator](const QString &sessionId) { removeReplacedSessionPages(navigator, sessionId); });
}

} // namespace kvr
