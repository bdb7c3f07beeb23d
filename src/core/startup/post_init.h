#pragma once

#include <QString>

#include <functional>

namespace kvr {

class Container;

// Start-up work the home page runs once after its first frame: the chat
// service, the LAN server from the settings and the multicast listener.
// `showError` receives the text of a failed server start.
void postInit(Container &container, const std::function<void(const QString &)> &showError);

} // namespace kvr
