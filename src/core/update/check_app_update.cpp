/*
 * Lets callers start an update check or report its result, adding the toasts that the updater
 * itself does not show.
 */
#include "core/update/check_app_update.h"

#include "core/navigation/overlay_notifier.h"
#include "core/update/app_update_provider.h"

namespace kvr {

QFuture<UpdateCheckResult> checkAppUpdate(Container &container, bool background, bool showTips)
{
    auto &updater = container.read(appcastUpdaterProvider);
    // The updater would answer notChecked by itself as well; testing here is what makes room for
    // the toast. The address stays empty until setFeedUrl has run.
    if (updater.state().feedUrl.isEmpty()) {
        if (showTips)
            container.read(overlayProvider).showToast(QStringLiteral("linux不支持自动升级"));
        return QtFuture::makeReadyFuture(UpdateCheckResult::notChecked);
    }
    return updater.checkForUpdates(background);
}

void showUpdateDialog(Container &container)
{
    // The desktop has no dialog of its own for an announced release.
    if (container.read(appUpdateProvider).state())
        return;
    container.read(overlayProvider).showToast(QStringLiteral("当前已是最新版本"));
}

} // namespace kvr
