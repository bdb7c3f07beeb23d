#pragma once

#include "model/error.h"

namespace kvr {

class PersistenceService;

// Asks an instance already running on this machine to show its window: POST
// "/api/corvane/v2/show?token=<show token>" to 127.0.0.1 on the stored port,
// over HTTPS when the store says so, with connect and send time-outs of
// 100 ms. Answers normally when the other instance accepted; throws the
// failure (refused, timed out, an error status) otherwise.
void askRunningInstanceToShow(const PersistenceService &service);

} // namespace kvr
