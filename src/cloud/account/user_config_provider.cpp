/*
 * Keeps the account's settings in step with the cloud. Answers are handled in the context of this
 * object, and the state changes only after a successful one, so a refused call leaves the earlier
 * value standing.
 */
#include "cloud/account/user_config_provider.h"

#include "cloud/api/kvr_api.h"
#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"

namespace kvr {

static const kvr::Logger log("userConfigProvider");

QFuture<void> UserConfigProvider::fetchUserConfig()
{
    return KvrApi::getUserConfig().then(this, [this](const Resp &resp) {
        if (!resp.isSuccess()) {
            log.info(QStringLiteral("user config fetch failure: ") + toString(resp));
            return;
        }
        const auto config = resp.dataAs<UserConfig>();
        setState(config);
        log.info(QStringLiteral("user config fetch success: ") + toString(config));
    });
}

QFuture<bool> UserConfigProvider::setAutoDownload(bool enable)
{
    return KvrApi::setUserConfig(enable).then(this, [this, enable](const Resp &resp) {
        if (!resp.isSuccess()) {
            container().read(overlayProvider).showToast(QStringLiteral("自动下载设置失败：") + resp.msg);
            return false;
        }
        // Copied when the answer arrives, not when the call is sent, so a configuration id set in
        // between is kept.
        UserConfig next = state();
        next.enableAutoDownload = enable;
        setState(next);
        return true;
    });
}

void UserConfigProvider::setAccessConfig(std::optional<qint64> id)
{
    UserConfig next = state();
    next.storageAccessConfigId = id;
    setState(next);
}

} // namespace kvr
