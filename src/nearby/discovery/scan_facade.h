#pragma once

#include "core/state/container.h"

#include <QFuture>

#include <memory>

namespace kvr {

// The entry of a rescan: announces this device by multicast, asks the
// devices of the history where they were last seen, and probes the /24
// subnets of the first three local addresses.
class ScanFacade {
public:
    explicit ScanFacade(Container &container) : m_container(container) {}

    // Returns once the work is started.
    void startSmartScan();
    // Announces again and scans the subnet of every given local address with
    // the settings' port and scheme; completes when all scans have.
    QFuture<void> startLegacySubnetScan(const QStringList &localIps);

private:
    Container &m_container;
};

inline const ValueProvider<std::shared_ptr<ScanFacade>> scanProvider{
    "scanProvider", [](Container &c) { return std::make_shared<ScanFacade>(c); }};

} // namespace kvr
