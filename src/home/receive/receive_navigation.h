#pragma once

namespace kvr {

class Container;

// Hands the LAN server's page requests to the navigator: the receive page for
// an offer waiting for the user, the progress page for an offer accepted at
// once, the removal of the top page when the sender withdraws a waiting
// offer or a file offer has ended, and the removal of the pages of an ended
// session that a new offer replaced.
void connectReceiveNavigation(Container &container);

} // namespace kvr
