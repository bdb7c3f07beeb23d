#pragma once

#include "model/cloud/app_update_data.h"
#include "core/state/container.h"
#include "core/state/notifier.h"

#include <optional>

namespace kvr {

// The newest release the cloud's update endpoint announced, or none. The
// desktop looks for updates through its feed, so here the state stays none;
// the settings tab and the update check read it all the same.
class AppUpdateProvider : public Notifier<std::optional<AppUpdateData>> {
    Q_OBJECT
protected:
    std::optional<AppUpdateData> build() override { return std::nullopt; }
};

inline const NotifierProvider<AppUpdateProvider> appUpdateProvider{"appUpdateProvider"};

} // namespace kvr
