#pragma once

#include "core/state/container.h"
#include "model/nearby/device.h"

#include <QFuture>
#include <QStringList>

namespace kvr::bench {

// What one offer moved, as the sending side saw it.
struct SendOutcome {
    int finished = 0;
    int failed = 0;
    qint64 bytes = 0;
    double offerSeconds = -1; // from the start to the receiver's answer; -1 when not measured
    QString firstError;
};

// Offers files to a peer and uploads them one after another with the
// session client of the application: prepare-upload, then one upload per
// accepted file streamed from disk, with progress published as the send
// session does it. Used while no send session of the application can drive
// the benchmark.
QFuture<SendOutcome> sendDirect(Container &container, const Device &target, const QStringList &paths);

} // namespace kvr::bench
