#pragma once

#include "model/nearby/device.h"
#include "nearby/http/http_request.h"

namespace kvr {

// The `info` request that asks a known device at `target` (an info URL
// without a query) whether it is there: over HTTPS with the device's
// certificate pinned, one request on a connection that is not kept.
HttpRequest infoCall(const QString &target, bool https, const Device &known, const QString &ownFingerprint);

// Whether an info answer names the known device (its fingerprint and did).
bool answersAs(const Device &known, const HttpResponse &response);

} // namespace kvr
