#pragma once

#include <QFuture>

namespace kvr {

// Starts the cloud chat service's client with the application id and its
// connection listener, then adds the message listener, which hands every
// custom message to ImMsgHandler. Never fails: start-up always goes on.
QFuture<void> initIM();

// Adds the message listener.
void setIMReceiveListener();

} // namespace kvr
