#include "home/receive/receive_page_notifier.h"

#include "nearby/discovery/claimed_origin.h"
#include "nearby/server/server_notifier.h"

namespace kvr {

ReceiveViewState ReceivePageNotifier::build()
{
    auto &server = container().read(serverProvider);
    auto &selection = container().read(selectedReceivingFilesProvider);
    rebuildOn(server);
    rebuildOn(selection);
    const auto &state = server.state();
    ReceiveViewState view = buildReceiveView(state ? state->session : std::nullopt, selection.state());
    if (view.waiting && state && state->session) {
        const Device &sender = state->session->sender;
        view.senderNotice = unprovenOriginNotice(container(), sender.did.value_or(QString()), sender.ip);
    }
    return view;
}

} // namespace kvr
