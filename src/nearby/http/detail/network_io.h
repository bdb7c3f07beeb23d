#pragma once

// Internal to the network layer: only its .cpp files include this.

#include <boost/asio/io_context.hpp>

#include <QObject>
#include <QPointer>

#include <functional>

namespace kvr::detail {

// The event loop of the network thread.
boost::asio::io_context &networkContext();

// Runs fn on the Qt main thread, unless its context object is gone by then;
// dropped when there is no application. Take the pointer on the main thread
// (where the context lives), then hand it to any thread.
void postToMain(QPointer<QObject> context, std::function<void()> fn);

// A small request or answer went out or came in as part of a run of them (the
// uploads of many small files): the network, file and main threads keep
// polling instead of sleeping for a moment, since the next one is due sooner
// than a sleeping thread would wake. Nothing else keeps them awake.
void stayAwake();

// The application object as a context: for posts that must always land, such
// as the one that completes a future.
QPointer<QObject> applicationContext();

// Keeps a socket out of the programs this process starts (a file opened with
// its application, a helper): Asio opens sockets without close-on-exec, and a
// child holding the listening socket would keep the port taken after the
// server closes.
void closeOnExec(int fd);

} // namespace kvr::detail
