#pragma once

#include "test_env.h"

#include "core/identity/device_info.h"
#include "core/settings/persistence_service.h"
#include "core/state/container.h"

#include <memory>
#include <optional>

namespace kvr::test {

// One home for a whole test run, with the settings and the database the
// process keeps in it, and the application's container over them, made anew
// for each run of the application a test plays.
class AppHome {
public:
    AppHome()
    {
        PersistenceService::resetForTests();
        m_home = std::make_unique<IsolatedHome>();
        m_service = PersistenceService::initialize();
    }

    const std::shared_ptr<PersistenceService> &service() const { return m_service; }

    // A run of the application over this home; `did` names this device (a
    // Linux desktop "box") for a test that needs its identity; `more` are
    // further start-up values.
    std::unique_ptr<Container> newRun(const std::optional<QString> &did = std::nullopt,
                                      std::vector<Container::Override> more = {}) const
    {
        std::vector<Container::Override> overrides = std::move(more);
        overrides.push_back(overrideWith(persistenceProvider, m_service));
        if (did)
            overrides.push_back(overrideWith(
                deviceRawInfoProvider,
                DeviceInfoResult{*did, DeviceType::desktop, QStringLiteral("Linux"), QStringLiteral("box")}));
        return std::make_unique<Container>(std::move(overrides));
    }

private:
    std::unique_ptr<IsolatedHome> m_home;
    std::shared_ptr<PersistenceService> m_service;
};

} // namespace kvr::test
