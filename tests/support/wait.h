#pragma once

#include "support/test_env.h"

#include <functional>

namespace kvr::test {

// The one way a test waits for something to happen: every test (and the
// screen harness, QmlApp::waitUntil) waits through waitUntil, with the same
// default limit, so no test keeps a polling loop of its own.
//
// The limit is generous on purpose: the machines that run the suite are
// shared and often loaded, and a condition that holds returns at once, so a
// long limit costs only the failing case. It stretches by kTimeScale in a
// sanitized build.
inline constexpr int kWaitMs = 20000;

// Runs the event loop (and deferred deletions) until `condition` holds or the
// limit passes; answers whether it held. The condition is checked at least
// every few milliseconds, also when it changes on another thread without
// posting an event.
//
// To check that something did NOT happen, first wait for a fact that shows
// it had its chance (the answer to the request arrived, the refusal's toast
// shows, the queue's next turn was logged), then check its absence: a fixed
// pause proves nothing on a slow machine.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = kWaitMs);

// Waits until every call posted to the main thread so far has run (a call
// posted now runs after them): once a marker shows that something happened,
// this lets the reactions it has already posted (a future's continuation, a
// queued signal) run before the test looks for their absence.
bool waitForPostedCalls();

} // namespace kvr::test
