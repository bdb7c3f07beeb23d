/*
 * Serves the stored identity as this notifier's state; a reset generates a new one, stores it and
 * only then publishes it.
 */
#include "core/identity/security_notifier.h"

#include "core/settings/persistence_service.h"

namespace kvr {

StoredSecurityContext SecurityNotifier::build() { return container().read(persistenceProvider)->getSecurityContext(); }

void SecurityNotifier::reset()
{
    const StoredSecurityContext next = generateSecurityContext();
    container().read(persistenceProvider)->setSecurityContext(next);
    setState(next);
}

} // namespace kvr
