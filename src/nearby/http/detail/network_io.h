#pragma once

// Internal to the network layer: only its .cpp files include this.

#include <boost/asio/io_context.hpp>

#include <functional>

namespace kvr::detail {

// The event loop of the network thread.
boost::asio::io_context &networkContext();

// Runs fn on the Qt main thread; dropped when there is no application.
void postToMain(std::function<void()> fn);

} // namespace kvr::detail
