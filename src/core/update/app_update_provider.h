#pragma once

#include "model/cloud/app_update_data.h"
#include "core/state/container.h"
#include "core/state/notifier.h"
#include "core/state/typed_state.h"

#include <optional>

namespace kvr {

// The newest release the cloud's update endpoint announced, or none. The
// desktop looks for updates through its feed, so here the state stays none;
// the settings tab and the update check read it all the same. QML: singleton
// `AppUpdate`; the settings tab reads only whether there is one (`available`).
class AppUpdateProvider : public KVR_TYPED_NOTIFIER(std::optional<AppUpdateData>) {
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY stateChanged)
public:
    bool available() const { return state().has_value(); }

protected:
    std::optional<AppUpdateData> build() override { return std::nullopt; }
};

inline const NotifierProvider<AppUpdateProvider> appUpdateProvider{"appUpdateProvider"};

} // namespace kvr
