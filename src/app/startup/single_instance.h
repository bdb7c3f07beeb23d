#pragma once

#include "nearby/http/http_error.h"

#include <optional>

namespace kvr {

class PersistenceService;

// Asks an instance already running on this machine to show its window: POST
// "/api/corvane/v2/show?token=<show token>" to 127.0.0.1 on the stored port,
// over HTTPS when the store says so, with connect and send time-outs of
// 100 ms. Empty when the other instance accepted; the failure (refused, timed
// out, an error status) otherwise.
std::optional<HttpError> askRunningInstanceToShow(const PersistenceService &service);

} // namespace kvr
