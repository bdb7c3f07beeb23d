/*
 * Listens to three signals of the send notifier and answers each with a navigator call. All the
 * wiring is done in the constructor with the router as context object, so the connections end when
 * it is destroyed. The navigator is looked up when a signal arrives, not at construction.
 */
#include "home/progress/transfer_page_router.h"

#include "core/navigation/navigator.h"
#include "core/state/container.h"
#include "nearby/send/send_notifier.h"

namespace kvr {

TransferPageRouter::TransferPageRouter(Container &container, QObject *parent) : QObject(parent), m_container(container)
{
    auto &send = m_container.read(sendProvider);
    connect(&send, &SendNotifier::sendPageRequested, this, [this](const QString &sessionId) {
        m_container.read(navigatorProvider)
            .push(QStringLiteral("SendPage"),
                  {{QStringLiteral("showAppBar"), false},
                   {QStringLiteral("closeSessionOnClose"), true},
                   {QStringLiteral("sessionId"), sessionId}});
    });
    // Here the sender of the signal chooses the app bar and the closing behaviour, while the
    // waiting page above gets fixed values for both.
    connect(&send, &SendNotifier::progressPageRequested, this,
            [this](const QString &sessionId, bool showAppBar, bool closeSessionOnClose) {
                m_container.read(navigatorProvider)
                    .push(QStringLiteral("ProgressPage"),
                          {{QStringLiteral("showAppBar"), showAppBar},
                           {QStringLiteral("closeSessionOnClose"), closeSessionOnClose},
                           {QStringLiteral("sessionId"), sessionId}});
            });
    connect(&send, &SendNotifier::rootRequested, this, [this] { m_container.read(navigatorProvider).popToRoot(); });
}

} // namespace kvr
