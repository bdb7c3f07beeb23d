#include "home/receive/receive_navigation.h"

#include "core/navigation/navigator.h"
#include "nearby/server/server_notifier.h"

namespace kvr {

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
}

} // namespace kvr
