#pragma once

#include <QString>

#include <functional>

namespace kvr {

class Container;

// Start-up work the home page runs once after its first frame: the chat
// service, the LAN server from the settings and the multicast listener.
// A failed server start is logged and shown in the snack bar; `onServerError`
// also receives its text.
void postInit(Container &container, const std::function<void(const QString &)> &onServerError = {});

} // namespace kvr
