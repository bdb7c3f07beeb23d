#pragma once

#include "core/identity/security_context.h"
#include "nearby/http/http_error.h"

#include <optional>

namespace kvr {

// The single-instance call: POST, without a body, to the show route on
// 127.0.0.1 at `port` (HTTPS when `https`), with the show token as query
// parameter "token", through a peer client with 100 ms connect and send
// time-outs. Empty when the running instance accepted (a 2xx reply); the
// failure otherwise (nothing listening, time-out, refused token, no reply
// within 2 seconds). When nothing listens on the port the failure comes at
// once, before any client is made, and nothing is thrown: that is every start
// with no instance running. Blocks the calling thread, which must not need to
// serve the call itself; no event loop is needed.
std::optional<HttpError> callShowOnRunningInstance(int port, bool https, const QString &showToken,
                                                   const StoredSecurityContext &security);

} // namespace kvr
