#include "home/receive/receive_page_notifier.h"

#include "nearby/server/server_notifier.h"

namespace kvr {

ReceiveViewState ReceivePageNotifier::build()
{
    auto &server = container().read(serverProvider);
    auto &selection = container().read(selectedReceivingFilesProvider);
    rebuildOn(server);
    rebuildOn(selection);
    const auto &state = server.state();
    return buildReceiveView(state ? state->session : std::nullopt, selection.state());
}

} // namespace kvr
