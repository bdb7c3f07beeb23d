#pragma once

#include "direct_sender.h"

namespace kvr::bench {

// Sends the files through the application's send session (SendNotifier),
// exactly as the outbox does, and reports what it moved once the session
// has ended.
QFuture<SendOutcome> sendWithSession(Container &container, const Device &target, const QStringList &paths);

} // namespace kvr::bench
