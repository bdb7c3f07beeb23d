#pragma once

#include "core/identity/security_context.h"
#include "core/state/container.h"

namespace kvr {

// This device's TLS identity as stored; reset() replaces it.
class SecurityNotifier : public Notifier<StoredSecurityContext> {
    Q_OBJECT
public:
    // Generates, stores and then publishes a new identity. A failed write
    // throws and leaves the old identity published. A running server keeps
    // its identity until it restarts.
    void reset();

protected:
    StoredSecurityContext build() override;
};

inline const NotifierProvider<SecurityNotifier> securityProvider{"securityProvider"};

} // namespace kvr
