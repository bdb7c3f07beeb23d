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

// The peer clients of the process, chosen by time-out.
struct HttpClientSet {
    std::shared_ptr<LanHttpClient> scanClient;     // 2 s: subnet probe, register answer, cancel
    std::shared_ptr<LanHttpClient> sessionClient;  // 30 days, logged: prepare-upload, upload, clipboard permission
    std::shared_ptr<LanHttpClient> messageClient;  // 3 s (replies 5 s): connect, direct message, clipboard sync
    std::shared_ptr<LanHttpClient> probeClient;    // 500 ms: is-connect liveness probe
    std::shared_ptr<LanHttpClient> callbackClient; // 1.5 s (replies 2 s): the info call-back that checks a claim

    bool operator==(const HttpClientSet &) const = default;
};

// Builds the set from this device's TLS identity, and anew when it changes.
class HttpClientsNotifier : public Notifier<HttpClientSet> {
    Q_OBJECT
protected:
    HttpClientSet build() override;
};

inline const NotifierProvider<HttpClientsNotifier> httpClientsProvider{"httpClientsProvider"};

} // namespace kvr
