#pragma once

#include "cloud/model/user_config.h"
#include "core/state/container.h"

#include <QFuture>

namespace kvr {

// The signed-in account's cloud settings: the object-storage configuration
// the file helper uploads through and the automatic-download switch. Starts
// with the defaults and keeps its value across sign-out. QML: singleton
// `UserConfig`.
class UserConfigProvider : public KVR_TYPED_NOTIFIER(UserConfig) {
    Q_OBJECT
    Q_PROPERTY(kvr::UserConfig state READ state NOTIFY stateChanged)
public:
    // Replaces the state with the cloud's settings; a failure is only logged.
    QFuture<void> fetchUserConfig();
    // Saves the switch in the cloud, then in the state. A refusal is a toast
    // and answers false; the state stays.
    QFuture<bool> setAutoDownload(bool enable);
    // After the cloud accepted a configuration: changes the state only.
    void setAccessConfig(std::optional<qint64> id);

protected:
    UserConfig build() override { return {}; }
};

inline const NotifierProvider<UserConfigProvider> userConfigProvider{"userConfigProvider"};

} // namespace kvr
