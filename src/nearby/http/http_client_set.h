#pragma once

#include "core/identity/security_context.h"
#include "core/state/container.h"
#include "nearby/http/lan_http_client.h"

#include <chrono>
#include <memory>

namespace kvr {

// A peer client with the given connect and send time-out (no receive
// time-out) presenting this device's TLS identity. With a container, every
// request and response line also goes to the in-app HTTP log. Never fails.
std::shared_ptr<LanHttpClient> createLanHttpClient(std::chrono::milliseconds timeout,
                                                   const StoredSecurityContext &security,
                                                   Container *container = nullptr,
                                                   std::optional<std::chrono::milliseconds> receiveTimeout = {});

// How long the bytes of a transfer between peers may stop moving before it
// fails, on both sides: the session client's connect and send time-out (so
// each piece of an upload, and its answer) and the server's wait for the next
// piece of a streamed upload. A reply that waits for a person's decision (an
// offer, a clipboard permission) is not bounded by it. A drive transfer
// fails after the same time without progress (drive/transfer).
inline const ValueProvider<std::chrono::milliseconds> transferStallProvider{
    "transferStallProvider", [](Container &) { return std::chrono::milliseconds(std::chrono::seconds(30)); }};

// The peer clients of the process, chosen by time-out.
struct HttpClientSet {
    std::shared_ptr<LanHttpClient> scanClient; // 2 s (replies 2 s): subnet probe, register answer, cancel
    // transferStallProvider's time, no receive time-out, logged: prepare-upload,
    // upload, clipboard permission.
    std::shared_ptr<LanHttpClient> sessionClient;
    std::shared_ptr<LanHttpClient> messageClient; // 3 s (replies 5 s): connect, direct message, clipboard sync
    std::shared_ptr<LanHttpClient> probeClient;   // 500 ms: is-connect liveness probe
    // 1.5 s (replies 2 s): the info call-back that checks a claim, the presence
    // watch, the asks of known devices
    std::shared_ptr<LanHttpClient> callbackClient;

    bool operator==(const HttpClientSet &) const = default;

    // Every client's kept connections close (LanHttpClient::closeIdleConnections).
    void closeIdleConnections() const;
};

// Builds the set from this device's TLS identity, and anew when it changes.
class HttpClientsNotifier : public Notifier<HttpClientSet> {
    Q_OBJECT
protected:
    HttpClientSet build() override;
};

inline const NotifierProvider<HttpClientsNotifier> httpClientsProvider{"httpClientsProvider"};

} // namespace kvr
