/*
 * Hands the stored port, HTTPS flag, show token and security context to the call, and returns its
 * result unchanged.
 */
#include "app/startup/single_instance.h"

#include "core/settings/persistence_service.h"
#include "nearby/single_instance_call.h"

namespace kvr {

std::optional<HttpError> askRunningInstanceToShow(const PersistenceService &service)
{
    return callShowOnRunningInstance(service.getPort(), service.isHttps(), service.getShowToken(),
                                     service.getSecurityContext());
}

} // namespace kvr
