#pragma once

namespace kvr {

class Container;

// Hands the LAN server's page requests to the navigator: the receive page for
// an offer waiting for the user, the progress page for an offer accepted at
// once, and the removal of the top page when the sender withdraws a waiting
// offer or a file offer has ended.
void connectReceiveNavigation(Container &container);

} // namespace kvr
